/* The start of consumer.c when it is built in Microsoft's manner without
 * Microsoft's tools (clang-cl-msvcrt.cmake): compiled for
 * x86_64-pc-windows-msvc and linked by lld-link against the import libraries
 * Quenlar.lib and Brinvale.lib, with msvcrt.dll, which Windows and Wine
 * provide, as its C library. This file stands in for the start-up code of
 * Microsoft's C runtime: it takes the arguments from msvcrt, runs main and ends
 * the process through exit, which flushes stdout. */
int main(int argc, char** argv);

__declspec(dllimport) int __getmainargs(int* argc, char*** argv, char*** env, int expand, int* startup_info);
__declspec(dllimport) void exit(int status);

/* The compiler refers to this symbol in objects that use floating point;
 * Microsoft's C runtime defines it. */
int _fltused = 0;

void consumer_start(void) {
    int argc = 0, startup_info = 0;
    char **argv = 0, **env = 0;
    __getmainargs(&argc, &argv, &env, 0, &startup_info);
    exit(main(argc, argv));
}
