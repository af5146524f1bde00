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
     *
     * @param imagePath the photograph to read
     * @param spare1 never read: pass null
     * @param spare2 never read: pass null
     * @param outputPath where the close-up is written
     * @param framePath where the smoothed grey frame is written; after an error
     *        of the inspection it is also appended as one line to the failure log
     * @param saveFrame 1 to save the frame on success and after a failed retry as
     *        well; any other value leaves those saves off
     * @param caption1 the close-up's first caption
     * @param caption2 the close-up's second caption
     * @param cropX columns cut off at the left of the photograph before the search
     * @param cropY rows cut off at the top of the photograph before the search
     * @param halfSize half the side of the square close-up, in pixels
     * @return status 1 and the disc's rounded radius after the whole success path;
     *         otherwise status -1 and score -1.0, with radius -1 when no disc was
     *         accepted and the accepted disc's rounded radius when one was and a
     *         later step failed (a halfSize giving no close-up, an output that
     *         could not be written)
     */
    InspectionResult findcircles(String imagePath, Pointer spare1, Pointer spare2,
                                 String outputPath, String framePath, int saveFrame,
                                 String caption1, String caption2, int cropX, int cropY,
                                 int halfSize);

    /**
     * Finds the disc, returns its sharpness score and writes the disc square
     * captioned with the score and captionNumber to outputPath.
     *
     * @param imagePath the photograph to read
     * @param spare1 never read: pass null
     * @param spare2 never read: pass null
     * @param outputPath where the captioned disc square is written
     * @param captionNumber the number drawn as the square's second caption
     * @param cropX columns cut off at the left of the photograph
     * @param cropY rows cut off at the top of the photograph
     * @return status 1 and the sharpness score (mean Sobel edge strength of the
     *         blue channel) on success; status -1 and score -1.0 otherwise
     */
    InspectionResult getscore(String imagePath, Pointer spare1, Pointer spare2,
                              String outputPath, int captionNumber, int cropX, int cropY);

    /**
     * Writes the photograph with every circle of radius 390 to 460 drawn on it.
     *
     * @param imagePath the photograph to read
     * @param outputPath where the photograph with its circles is written
     */
    void getStruct1(String imagePath, String outputPath);
}
