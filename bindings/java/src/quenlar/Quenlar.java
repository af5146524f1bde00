package quenlar;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Pointer;

/**
 * The C exports of libQuenlar, bound by name.
 *
 * <p>Every call runs synchronously on the calling thread and keeps nothing
 * between calls, so one instance serves any number of threads. Java strings go
 * to the library as NUL-terminated bytes in JNA's encoding (jna.encoding, by
 * default the platform's). The spare pointers are never read: pass null. The
 * exports calcRatio and convertString take and return C++ objects and are not
 * bound here.
 */
public interface Quenlar extends Library {
    /** The library, found by the name "Quenlar" on jna.library.path or the system's path. */
    Quenlar INSTANCE = Native.load("Quenlar", Quenlar.class);

    /**
     * Finds the disc in the photograph at imagePath and writes its captioned
     * close-up (side 2 * halfSize) to outputPath. The smoothed grey frame goes to
     * framePath when no disc is found, and on success or after a failed retry when
     * saveFrame is 1.
     */
    InspectionResult findcircles(String imagePath, Pointer spare1, Pointer spare2,
                                 String outputPath, String framePath, int saveFrame,
                                 String caption1, String caption2, int cropX, int cropY,
                                 int halfSize);

    /**
     * Finds the disc, returns its sharpness score and writes the disc square
     * captioned with the score and captionNumber to outputPath.
     */
    InspectionResult getscore(String imagePath, Pointer spare1, Pointer spare2,
                              String outputPath, int captionNumber, int cropX, int cropY);

    /** Writes the photograph with every circle of radius 390 to 460 drawn on it. */
    void getStruct1(String imagePath, String outputPath);
}
