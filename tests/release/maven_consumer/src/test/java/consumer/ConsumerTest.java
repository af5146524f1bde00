package consumer;

import static org.junit.Assert.assertEquals;

import java.io.File;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;
import quenlar.Brinvale;
import quenlar.InspectionResult;
import quenlar.Quenlar;

/**
 * The binding as a Maven build resolved it: its classes from quenlar-jna, JNA
 * from the binding's pom, the native libraries from inside the jar.
 */
public class ConsumerTest {
    @Rule
    public TemporaryFolder folder = new TemporaryFolder();

    @Test
    public void recordProbeReturnsItsRecord() {
        assertEquals(1, Brinvale.INSTANCE.getStructTest11().x);
    }

    @Test
    public void findcirclesFindsTheDrawnDisc() {
        String photo = System.getProperty("quenlar.photo");
        int radius = Integer.parseInt(System.getProperty("quenlar.radius"));
        File closeUp = new File(folder.getRoot(), "closeup.png");
        File frame = new File(folder.getRoot(), "frame.png");
        InspectionResult found = Quenlar.INSTANCE.findcircles(photo, null, null, closeUp.getPath(),
                frame.getPath(), 0, "maven", "consumer", 0, 0, 500);
        assertEquals(1, found.status);
        assertEquals(radius, found.radius);
        assertEquals(true, closeUp.isFile());
    }
}
