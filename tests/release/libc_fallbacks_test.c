/* The natives' fallbacks for glibc-only functions (inspection/libc_fallbacks.c),
 * linked with the same --wrap options as the natives and built once against
 * glibc and once against musl: on each, the checked calls pass in bounds and
 * end the process (SIGABRT) one byte out of bounds, whether glibc's own
 * checks run them or the fallbacks do; and a locale made through the wrapped
 * __newlocale reads as glibc's structure does (libstdc++'s view of it) and
 * works in the locale-taking calls.
 *
 * usage: libc_fallbacks_test      (prints one line per failed case; exit 1) */
#define _GNU_SOURCE
#include <locale.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* What the fortified headers would have called, under the names the link
 * gives them. */
void* __memcpy_chk(void*, const void*, size_t, size_t);
void* __memset_chk(void*, int, size_t, size_t);
char* __strncpy_chk(char*, const char*, size_t, size_t);
char* __strncat_chk(char*, const char*, size_t, size_t);
int __snprintf_chk(char*, size_t, int, size_t, const char*, ...);
int __sprintf_chk(char*, int, size_t, const char*, ...);
locale_t __newlocale(int, const char*, locale_t);
locale_t __uselocale(locale_t);
void __freelocale(locale_t);
double __strtod_l(const char*, char**, locale_t);

const unsigned short** __ctype_b_loc(void);

static char buffer[8];
static void copy(size_t n) { __memcpy_chk(buffer, "0123456789", n, sizeof buffer); }
static void fill(size_t n) { __memset_chk(buffer, 'x', n, sizeof buffer); }
static void copy_string(size_t n) { __strncpy_chk(buffer, "0123456789", n, sizeof buffer); }
static void append(size_t n) {
    strcpy(buffer, "abc");
    __strncat_chk(buffer, "0123456789", n, sizeof buffer);
}
static void print_n(size_t n) { __snprintf_chk(buffer, n, 1, sizeof buffer, "%s", "0123456789"); }
static void print_all(size_t n) { __sprintf_chk(buffer, 1, sizeof buffer, "%.*s", (int)n, "0123456789"); }

static const struct {
    const char* name;
    void (*call)(size_t);
    size_t fits, overflows;
} cases[] = {
    {"__memcpy_chk", copy, 8, 9},    {"__memset_chk", fill, 8, 9},      {"__strncpy_chk", copy_string, 8, 9},
    {"__strncat_chk", append, 4, 5}, {"__snprintf_chk", print_n, 8, 9}, {"__sprintf_chk", print_all, 7, 8},
};

/* The signal that ended a child making the call, or 0 when it returned. */
static int ending(void (*call)(size_t), size_t n) {
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        /* glibc's checks report on the terminal; only the signal matters. */
        freopen("/dev/null", "w", stderr);
        call(n);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

/* glibc's struct __locale_struct up to the tables libstdc++ reads. */
struct glibc_locale_view {
    void* data[13];
    const unsigned short* ctype_b;
    const int* ctype_tolower;
    const int* ctype_toupper;
};

int main(void) {
    int failed = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        int in_bounds = ending(cases[i].call, cases[i].fits);
        int out_of_bounds = ending(cases[i].call, cases[i].overflows);
        if (in_bounds != 0) {
            printf("FAILED: %s in bounds (%zu) ends with signal %d\n", cases[i].name, cases[i].fits, in_bounds);
            failed = 1;
        }
        if (out_of_bounds != SIGABRT) {
            printf("FAILED: %s one byte out of bounds (%zu) ends with signal %d, not SIGABRT\n", cases[i].name,
                   cases[i].overflows, out_of_bounds);
            failed = 1;
        }
    }

    locale_t c = __newlocale(LC_ALL_MASK, "C", (locale_t)0);
    const struct glibc_locale_view* view = (const struct glibc_locale_view*)c;
    if (c == (locale_t)0 || view->ctype_toupper['a'] != 'A' || view->ctype_tolower['Q'] != 'q' ||
        view->ctype_b[' '] != (*__ctype_b_loc())[' '] || view->ctype_b['7'] == view->ctype_b['x']) {
        printf("FAILED: the C locale does not read as glibc's structure\n");
        failed = 1;
    } else {
        locale_t before = __uselocale(c);
        if (__strtod_l("2.5", NULL, c) != 2.5 || __uselocale(before) != c) {
            printf("FAILED: the C locale does not work in the locale-taking calls\n");
            failed = 1;
        }
        __freelocale(c);
    }
    if (!failed) printf("the checked calls pass in bounds and abort out of bounds; the C locale reads as glibc's\n");
    return failed;
}
