// A host on the module path: JNA is the module com.sun.jna, the binding's jar
// the automatic module quenlar, and this class, on the class path, calls
// Brinvale through them. Prints the record's value; exits 1 when it is not
// the library's.
package host;

public final class ModulePathHost {
    public static void main(String[] arguments) {
        int x = quenlar.Brinvale.INSTANCE.getStructTest11().x;
        System.out.println("getStructTest11 on the module path: x = " + x);
        System.exit(x == 1 ? 0 : 1);
    }
}
