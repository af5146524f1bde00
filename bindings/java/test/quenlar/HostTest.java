package quenlar;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import com.sun.jna.Library;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.Proxy;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import javax.imageio.ImageIO;

/**
 * Calls both libraries through the JNA binding the way a Java host does: bound by
 * name from jna.library.path, Java strings, null spare pointers, records by value.
 *
 * <p>Run it in an empty working directory: the photographs and every output go
 * there, and so does the failure log "D:/1.log" that findcircles writes relative
 * to the working directory. Exits 0 when every check holds, 1 otherwise.
 */
public final class HostTest {
    private static final int THREADS = 8;
    private static final int ROUNDS = 2;

    private static final Quenlar QUENLAR = Quenlar.INSTANCE;
    private static final Brinvale BRINVALE = Brinvale.INSTANCE;

    private static int failures = 0;

    private HostTest() {}

    // ---- small assertion helpers ------------------------------------------------

    private static void check(boolean holds, String what) {
        if (!holds) {
            failures++;
            System.out.println("FAIL " + what);
        }
    }

    private static void checkEqual(Object expected, Object actual, String what) {
        check(expected.equals(actual), what + ": expected " + expected + ", got " + actual);
    }

    // ---- photographs ------------------------------------------------------------

    /**
     * A colour photograph of a bright disc (level 230) at the centre of a dark
     * frame (level 20) with Gaussian grain of deviation 6 from a fixed seed; no
     * disc when radius is 0.
     */
    private static void drawPhotograph(Path path, int width, int height, int radius)
            throws IOException {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_3BYTE_BGR);
        Graphics2D g = image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setColor(new Color(20, 20, 20));
        g.fillRect(0, 0, width, height);
        if (radius > 0) {
            g.setColor(new Color(230, 230, 230));
            g.fillOval(width / 2 - radius, height / 2 - radius, 2 * radius, 2 * radius);
        }
        g.dispose();
        byte[] bytes = ((DataBufferByte) image.getRaster().getDataBuffer()).getData();
        Random grain = new Random(42);
        for (int i = 0; i < bytes.length; i++) {
            int value = (bytes[i] & 0xff) + (int) Math.round(grain.nextGaussian() * 6.0);
            bytes[i] = (byte) Math.max(0, Math.min(255, value));
        }
        if (!ImageIO.write(image, "png", path.toFile())) {
            throw new IOException("no PNG writer for " + path);
        }
    }

    // ---- one pass over every export ------------------------------------------------

    /** The records and written files of one pass, in call order. */
    private static final class Outcome {
        final Map<String, InspectionResult> records = new LinkedHashMap<>();
        final Map<String, byte[]> recordBytes = new LinkedHashMap<>();
        final Map<String, Path> files = new LinkedHashMap<>();
        int probeX;

        void record(String name, InspectionResult result) {
            records.put(name, result);
            recordBytes.put(name, result.getPointer().getByteArray(0, InspectionResult.SIZE));
        }
    }

    /** Every call a host makes, with outputs named after `tag` so passes do not collide. */
    private static Outcome runPass(String tag) {
        Outcome out = new Outcome();
        Path closeUp = Paths.get(tag + "-closeup.png");
        Path frame = Paths.get(tag + "-frame.png");
        out.record("findcircles", QUENLAR.findcircles("disc.png", null, null, closeUp.toString(),
                frame.toString(), 1, "Quenlar", "host test", 0, 0, 500));
        out.files.put("close-up", closeUp);
        out.files.put("frame", frame);

        // Margins and a smaller close-up: checks the later arguments keep their places.
        Path cropCloseUp = Paths.get(tag + "-crop-closeup.png");
        Path cropFrame = Paths.get(tag + "-crop-frame.png");
        out.record("findcircles cropped", QUENLAR.findcircles("disc.png", null, null,
                cropCloseUp.toString(), cropFrame.toString(), 1, "", "", 100, 50, 300));
        out.files.put("cropped close-up", cropCloseUp);
        out.files.put("cropped frame", cropFrame);

        Path scored = Paths.get(tag + "-score.png");
        out.record("getscore", QUENLAR.getscore("disc.png", null, null, scored.toString(), 7, 0, 0));
        out.files.put("scored square", scored);

        // No circle at all: the frame is saved although saveFrame is 0.
        Path blankFrame = Paths.get(tag + "-blank-frame.png");
        out.record("findcircles blank", QUENLAR.findcircles("blank.png", null, null,
                tag + "-blank-closeup.png", blankFrame.toString(), 0, "", "", 0, 0, 500));
        out.files.put("blank frame", blankFrame);

        out.record("findcircles missing", QUENLAR.findcircles("missing.png", null, null,
                tag + "-missing-closeup.png", tag + "-missing-frame.png", 1, "", "", 0, 0, 500));
        out.record("getscore missing", QUENLAR.getscore("missing.png", null, null,
                tag + "-missing-score.png", 1, 0, 0));

        Path overlay = Paths.get(tag + "-overlay.png");
        QUENLAR.getStruct1("small-disc.png", overlay.toString());
        out.files.put("overlay", overlay);

        out.probeX = BRINVALE.getStructTest11().x;
        return out;
    }

    // ---- checks on one pass -----------------------------------------------------

    private static BufferedImage read(Path path, String what) throws IOException {
        if (!Files.isRegularFile(path)) {
            check(false, what + " was not written: " + path);
            return null;
        }
        BufferedImage image = ImageIO.read(path.toFile());
        check(image != null, what + " does not decode: " + path);
        return image;
    }

    private static void checkSize(BufferedImage image, int width, int height, String what) {
        if (image == null) return;
        checkEqual(width + "x" + height, image.getWidth() + "x" + image.getHeight(),
                what + " size");
    }

    private static void checkRecord(InspectionResult r, int status, double score, String what) {
        checkEqual(status, r.status, what + " status");
        checkEqual(score, r.score, what + " score");
    }

    /** The native bytes: padding and reserved zero, and each field where the C layout puts it. */
    private static void checkRecordBytes(InspectionResult r, String what) {
        byte[] b = r.getPointer().getByteArray(0, InspectionResult.SIZE);
        for (int[] gap : new int[][] {{4, 8}, {16, 24}, {28, 32}}) {
            for (int i = gap[0]; i < gap[1]; i++) {
                check(b[i] == 0, what + ": byte " + i + " is " + b[i] + ", expected 0");
            }
        }
        checkEqual(r.radius, r.getPointer().getInt(24), what + " radius at offset 24");
        checkEqual(r.score, r.getPointer().getDouble(8), what + " score at offset 8");
    }

    private static boolean hasRedNear(BufferedImage image, int x, int y, int reach) {
        for (int dy = -reach; dy <= reach; dy++) {
            for (int dx = -reach; dx <= reach; dx++) {
                int rgb = image.getRGB(x + dx, y + dy);
                int red = (rgb >> 16) & 0xff, green = (rgb >> 8) & 0xff, blue = rgb & 0xff;
                if (red > 200 && green < 100 && blue < 100) return true;
            }
        }
        return false;
    }

    private static void checkSingleThreadPass(Outcome o) throws IOException {
        for (Map.Entry<String, InspectionResult> e : o.records.entrySet()) {
            checkRecordBytes(e.getValue(), e.getKey());
        }

        InspectionResult found = o.records.get("findcircles");
        checkRecord(found, 1, -1.0, "findcircles");
        check(found.radius >= 590 && found.radius <= 610,
                "findcircles radius " + found.radius + " is not near the drawn 600");
        checkSize(read(o.files.get("close-up"), "close-up"), 1000, 1000, "close-up");
        BufferedImage frame = read(o.files.get("frame"), "frame");
        checkSize(frame, 1600, 1400, "frame");
        if (frame != null) {
            checkEqual(BufferedImage.TYPE_BYTE_GRAY, frame.getType(), "frame is one-channel grey");
        }

        InspectionResult cropped = o.records.get("findcircles cropped");
        checkRecord(cropped, 1, -1.0, "findcircles cropped");
        check(cropped.radius >= 590 && cropped.radius <= 610,
                "cropped findcircles radius " + cropped.radius + " is not near the drawn 600");
        checkSize(read(o.files.get("cropped close-up"), "cropped close-up"), 600, 600,
                "cropped close-up");
        checkSize(read(o.files.get("cropped frame"), "cropped frame"), 1500, 1350,
                "cropped frame");

        InspectionResult scored = o.records.get("getscore");
        checkEqual(1, scored.status, "getscore status");
        checkEqual(-1, scored.radius, "getscore radius");
        check(scored.score > 0.0 && scored.score <= 255.0,
                "getscore score " + scored.score + " is not in (0, 255]");
        // getscore cuts the same disc square as findcircles: side twice the radius.
        checkSize(read(o.files.get("scored square"), "scored square"), 2 * found.radius,
                2 * found.radius, "scored square");

        InspectionResult blank = o.records.get("findcircles blank");
        checkRecord(blank, -1, -1.0, "findcircles blank");
        checkEqual(-1, blank.radius, "findcircles blank radius");
        checkSize(read(o.files.get("blank frame"), "blank frame"), 1600, 1400, "blank frame");

        for (String name : new String[] {"findcircles missing", "getscore missing"}) {
            InspectionResult r = o.records.get(name);
            checkRecord(r, -1, -1.0, name);
            checkEqual(-1, r.radius, name + " radius");
        }

        BufferedImage overlay = read(o.files.get("overlay"), "overlay");
        checkSize(overlay, 1600, 1400, "overlay");
        if (overlay != null) {
            check(hasRedNear(overlay, 800 + 420, 700, 6), "overlay has no red outline at radius 420");
            check(!hasRedNear(overlay, 800 + 300, 700, 6), "overlay is red inside the disc");
        }

        checkEqual(1, o.probeX, "getStructTest11 x");
    }

    /** A later pass must give the same records, byte for byte, and the same files. */
    private static void checkSamePass(Outcome expected, Outcome actual, String what)
            throws IOException {
        for (String name : expected.records.keySet()) {
            check(Arrays.equals(expected.recordBytes.get(name), actual.recordBytes.get(name)),
                    what + ": " + name + " gave " + actual.records.get(name) + ", alone it gave "
                            + expected.records.get(name));
        }
        for (String name : expected.files.keySet()) {
            Path mine = actual.files.get(name);
            check(Files.isRegularFile(mine)
                            && Arrays.equals(Files.readAllBytes(expected.files.get(name)),
                                    Files.readAllBytes(mine)),
                    what + ": " + name + " " + mine + " differs from the single-thread file");
        }
        checkEqual(expected.probeX, actual.probeX, what + ": getStructTest11 x");
    }

    // ---- where the libraries came from, and what they returned ---------------------

    /**
     * With the property quenlar.expectLibrariesUnder set, the library behind the
     * binding must have been loaded from a file under that folder (JNA's folder for
     * libraries it takes out of a jar on the class path).
     */
    private static void checkLibraryOrigin(Object binding, String name) throws IOException {
        String expected = System.getProperty("quenlar.expectLibrariesUnder");
        if (expected == null) return;
        Library.Handler handler = (Library.Handler) Proxy.getInvocationHandler(binding);
        File file = handler.getNativeLibrary().getFile();
        String loaded = file == null ? "(a system library)" : file.getCanonicalPath();
        String folder = new File(expected).getCanonicalPath() + File.separator;
        check(loaded.startsWith(folder),
                name + " was loaded from " + loaded + ", not from the jar (" + folder + ")");
    }

    /** The single-thread records, byte for byte, so that two runs can be compared. */
    private static void writeRecords(Outcome o, Path path) throws IOException {
        StringBuilder text = new StringBuilder();
        for (Map.Entry<String, byte[]> e : o.recordBytes.entrySet()) {
            text.append(e.getKey()).append(':');
            for (byte b : e.getValue()) text.append(String.format(" %02x", b & 0xff));
            text.append('\n');
        }
        text.append("getStructTest11 x: ").append(o.probeX).append('\n');
        Files.write(path, text.toString().getBytes(StandardCharsets.UTF_8));
    }

    // ---- the run ----------------------------------------------------------------

    public static void main(String[] args) throws Exception {
        Path work = Paths.get("").toAbsolutePath();
        try (Stream<Path> entries = Files.list(work)) {
            if (entries.findAny().isPresent()) {
                System.err.println("HostTest: run me in an empty working directory, not " + work);
                System.exit(2);
            }
        }
        ImageIO.setUseCache(false);

        checkEqual(InspectionResult.SIZE, new InspectionResult().size(), "InspectionResult size");
        checkEqual(bmp_data.SIZE, new bmp_data().size(), "bmp_data size");

        drawPhotograph(work.resolve("disc.png"), 1600, 1400, 600);
        drawPhotograph(work.resolve("small-disc.png"), 1600, 1400, 420);
        drawPhotograph(work.resolve("blank.png"), 1600, 1400, 0);
        // Before any other call: the probe needs no set-up.
        checkEqual(1, BRINVALE.getStructTest11().x, "first getStructTest11 x");

        checkLibraryOrigin(QUENLAR, "Quenlar");
        checkLibraryOrigin(BRINVALE, "Brinvale");

        Outcome alone = runPass("alone");
        checkSingleThreadPass(alone);
        writeRecords(alone, work.resolve("records.txt"));
        for (String name : new String[] {"missing-closeup", "missing-frame", "missing-score"}) {
            check(!Files.exists(work.resolve("alone-" + name + ".png")),
                    "a call on a missing photograph wrote alone-" + name + ".png");
        }

        // Eight host threads released together, each doing every call on its own paths.
        ExecutorService pool = Executors.newFixedThreadPool(THREADS);
        CyclicBarrier start = new CyclicBarrier(THREADS);
        try {
            for (int round = 0; round < ROUNDS; round++) {
                List<Future<Outcome>> running = new ArrayList<>();
                for (int t = 0; t < THREADS; t++) {
                    String tag = "r" + round + "t" + t;
                    Callable<Outcome> job = () -> {
                        start.await();
                        return runPass(tag);
                    };
                    running.add(pool.submit(job));
                }
                for (int t = 0; t < THREADS; t++) {
                    checkSamePass(alone, running.get(t).get(),
                            "round " + round + " thread " + t);
                }
            }
        } finally {
            pool.shutdownNow();
        }

        // The failure log lands under the host's working directory once "D:" exists
        // there: an unreadable photograph fails the grey conversion.
        Files.createDirectory(work.resolve("D:"));
        InspectionResult logged = QUENLAR.findcircles("missing.png", null, null, "log-closeup.png",
                "log-frame.png", 0, "", "", 0, 0, 500);
        checkRecord(logged, -1, -1.0, "logged findcircles");
        Path log = work.resolve("D:").resolve("1.log");
        checkEqual("log-frame.png\n",
                Files.exists(log) ? new String(Files.readAllBytes(log), StandardCharsets.UTF_8)
                                  : "(no log)",
                "failure log");

        if (failures == 0) {
            System.out.println("host test passed: " + THREADS + " threads x " + ROUNDS
                    + " rounds agree with the single-thread records");
        } else {
            System.out.println(failures + " check(s) failed");
        }
        System.exit(failures == 0 ? 0 : 1);
    }
}
