package quenlar;

import com.sun.jna.Library;
import com.sun.jna.Native;

/** The one C export of libBrinvale, bound by name. */
public interface Brinvale extends Library {
    /** The library, found by the name "Brinvale" on jna.library.path or the system's path. */
    Brinvale INSTANCE = Native.load("Brinvale", Brinvale.class);

    /**
     * Returns the probe's fixed record.
     *
     * @return a record whose x is 1
     */
    bmp_data getStructTest11();
}
