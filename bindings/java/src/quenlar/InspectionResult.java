package quenlar;

import com.sun.jna.Structure;

/**
 * The 32-byte record that {@code findcircles} and {@code getscore} return by value.
 *
 * <p>JNA lays the fields out with the platform's C alignment, which gives the
 * native layout: {@code status} at 0, four padding bytes, {@code score} at 8,
 * {@code reserved} at 16, {@code radius} at 24, four padding bytes. The library
 * sets all 32 bytes, padding included, on every call.
 */
@Structure.FieldOrder({"status", "score", "reserved", "radius"})
public class InspectionResult extends Structure implements Structure.ByValue {
    /** 1 when the call completed its whole success path, -1 otherwise. */
    public int status;
    /** Sharpness score of a successful getscore; -1.0 otherwise. */
    public double score;
    /** Always zero. */
    public byte[] reserved = new byte[8];
    /** Rounded radius of the disc findcircles accepted; -1 otherwise. */
    public int radius;

    /** The layout's size in bytes, the same as the native record's. */
    public static final int SIZE = 32;

    @Override
    public String toString() {
        return "{status " + status + ", score " + score + ", radius " + radius + "}";
    }
}
