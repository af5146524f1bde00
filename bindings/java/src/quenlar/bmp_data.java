package quenlar;

import com.sun.jna.Structure;

/**
 * The 4-byte record that Brinvale's {@code getStructTest11} returns by value;
 * the class carries the native record's name.
 */
@Structure.FieldOrder({"x"})
public class bmp_data extends Structure implements Structure.ByValue {
    /** The record's one field: 1 in the record getStructTest11 returns. */
    public int x;

    /** The layout's size in bytes, the same as the native record's. */
    public static final int SIZE = 4;
}
