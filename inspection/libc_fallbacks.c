/* The jar's self-contained natives are built against glibc and also load under
 * musl's loader. A few functions they import exist only in glibc: the checked
 * forms that _FORTIFY_SOURCE turns calls into (__memcpy_chk, __fprintf_chk,
 * __longjmp_chk, ...), __strftime_l, the ucontext calls of oneTBB's coroutines,
 * __pthread_key_create (which libstdc++ looks up to tell whether threads are
 * in use), __getauxval (libgcc's atomics on aarch64) and the locale calls
 * of libstdc++ (below).
 *
 * The link renames every reference to such a function F (libc_fallbacks.list)
 * to __wrap_F (the linker's --wrap), defined here: it calls the C library's own F when the C
 * library has one (the weak reference __real_F, which the loader binds on
 * glibc) and otherwise does the same work itself, with the same checks, from
 * functions every C library has. On glibc the fortified calls are glibc's
 * checked calls, as without this file; under musl they are these, which
 * abort on the same overflows. (This file is compiled without fortification:
 * its own calls are the unchecked ones the checks guard.)                    */
#define _GNU_SOURCE
#include <ctype.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <time.h>
#include <ucontext.h>
#include <wchar.h>
#include <wctype.h>

#define FALLBACK __attribute__((visibility("hidden")))
#define REAL(name) __attribute__((weak)) __real_##name
#define WEAK __attribute__((weak))

/* The overflow a checked call exists to stop: end the process, as glibc's
 * checked forms do, without a word on the host's stderr. */
static void overflow(void) { abort(); }

extern void* REAL(__memcpy_chk)(void*, const void*, size_t, size_t);
FALLBACK void* __wrap___memcpy_chk(void* to, const void* from, size_t length, size_t room) {
    if (__real___memcpy_chk) return __real___memcpy_chk(to, from, length, room);
    if (length > room) overflow();
    return memcpy(to, from, length);
}

extern void* REAL(__memset_chk)(void*, int, size_t, size_t);
FALLBACK void* __wrap___memset_chk(void* to, int byte, size_t length, size_t room) {
    if (__real___memset_chk) return __real___memset_chk(to, byte, length, room);
    if (length > room) overflow();
    return memset(to, byte, length);
}

extern void* REAL(__memmove_chk)(void*, const void*, size_t, size_t);
FALLBACK void* __wrap___memmove_chk(void* to, const void* from, size_t length, size_t room) {
    if (__real___memmove_chk) return __real___memmove_chk(to, from, length, room);
    if (length > room) overflow();
    return memmove(to, from, length);
}

extern char* REAL(__strncpy_chk)(char*, const char*, size_t, size_t);
FALLBACK char* __wrap___strncpy_chk(char* to, const char* from, size_t length, size_t room) {
    if (__real___strncpy_chk) return __real___strncpy_chk(to, from, length, room);
    if (length > room) overflow();
    return strncpy(to, from, length);
}

extern char* REAL(__strncat_chk)(char*, const char*, size_t, size_t);
FALLBACK char* __wrap___strncat_chk(char* to, const char* from, size_t length, size_t room) {
    if (__real___strncat_chk) return __real___strncat_chk(to, from, length, room);
    size_t kept = strnlen(to, room);
    if (kept == room || strnlen(from, length) >= room - kept) overflow();
    return strncat(to, from, length);
}

/* The printf family: FLAG asks glibc to refuse %n in writable formats, which
 * musl's printf handles as the standard says; the sizes are checked here. */
extern int REAL(__vsnprintf_chk)(char*, size_t, int, size_t, const char*, va_list);
FALLBACK int __wrap___vsnprintf_chk(char* to, size_t length, int flag, size_t room, const char* format,
                                    va_list arguments) {
    if (__real___vsnprintf_chk) return __real___vsnprintf_chk(to, length, flag, room, format, arguments);
    if (length > room) overflow();
    return vsnprintf(to, length, format, arguments);
}

FALLBACK int __wrap___snprintf_chk(char* to, size_t length, int flag, size_t room, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = __wrap___vsnprintf_chk(to, length, flag, room, format, arguments);
    va_end(arguments);
    return written;
}

/* glibc's va_list forms, which nothing else here calls: referenced directly. */
extern WEAK int __vsprintf_chk(char*, int, size_t, const char*, va_list);
extern WEAK int __vfprintf_chk(FILE*, int, const char*, va_list);

static int checked_vsprintf(char* to, int flag, size_t room, const char* format, va_list arguments) {
    if (__vsprintf_chk) return __vsprintf_chk(to, flag, room, format, arguments);
    if (room == 0) overflow();
    int written = vsnprintf(to, room, format, arguments);
    if (written >= 0 && (size_t)written >= room) overflow();
    return written;
}

FALLBACK int __wrap___sprintf_chk(char* to, int flag, size_t room, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = checked_vsprintf(to, flag, room, format, arguments);
    va_end(arguments);
    return written;
}

FALLBACK int __wrap___fprintf_chk(FILE* file, int flag, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = __vfprintf_chk ? __vfprintf_chk(file, flag, format, arguments) : vfprintf(file, format, arguments);
    va_end(arguments);
    return written;
}

extern void REAL(__longjmp_chk)(jmp_buf, int) __attribute__((noreturn));
FALLBACK __attribute__((noreturn)) void __wrap___longjmp_chk(jmp_buf to, int value) {
    if (__real___longjmp_chk) __real___longjmp_chk(to, value);
    longjmp(to, value);
}

/* ---- locales -----------------------------------------------------------------
 * libstdc++, built for glibc, reads the character tables of a locale straight
 * out of glibc's locale structure (its ctype<char> facet). Another C library's
 * locale_t is another structure: there, each locale libstdc++ makes is given
 * to it in glibc's shape, with the tables of that C library's glibc-compatible
 * __ctype_*_loc and the C library's own locale kept beside them, and every
 * call that takes a locale gets the C library's own back. On glibc every call
 * goes straight through. */
extern WEAK const char* gnu_get_libc_version(void);
/* glibc's tables, which musl also has for programs built against glibc. */
extern const unsigned short** __ctype_b_loc(void);
extern const int** __ctype_tolower_loc(void);
extern const int** __ctype_toupper_loc(void);
static int on_glibc(void) { return gnu_get_libc_version != 0; }

static const char shaped_mark = 0;
struct shaped_locale {
    struct { /* glibc's struct __locale_struct; data[0] marks the shape */
        const void* data[13];
        const unsigned short* ctype_b;
        const int* ctype_tolower;
        const int* ctype_toupper;
        const char* names[13];
    } glibc;
    locale_t own;
};

/* A locale of the C library's own starts with pointers of its own, never with
 * the mark. */
static int shaped(locale_t locale) {
    return !on_glibc() && locale != (locale_t)0 && locale != LC_GLOBAL_LOCALE &&
           ((const struct shaped_locale*)locale)->glibc.data[0] == &shaped_mark;
}

static locale_t own_of(locale_t locale) { return shaped(locale) ? ((struct shaped_locale*)locale)->own : locale; }

/* A fresh locale in glibc's shape holding OWN (none for none). */
static locale_t shape(locale_t own) {
    if (on_glibc() || own == (locale_t)0) return own;
    struct shaped_locale* made = calloc(1, sizeof *made);
    if (made == NULL) abort();
    made->glibc.data[0] = &shaped_mark;
    made->glibc.ctype_b = *__ctype_b_loc();
    made->glibc.ctype_tolower = *__ctype_tolower_loc();
    made->glibc.ctype_toupper = *__ctype_toupper_loc();
    for (int category = 0; category < 13; category++) made->glibc.names[category] = "C";
    made->own = own;
    return (locale_t)made;
}

static void forget(locale_t locale) {
    if (shaped(locale)) free(locale);
}

extern locale_t __real___newlocale(int, const char*, locale_t);
FALLBACK locale_t __wrap___newlocale(int categories, const char* name, locale_t base) {
    if (on_glibc()) return __real___newlocale(categories, name, base);
    /* The C library may change BASE into the new locale or free it. */
    locale_t own = __real___newlocale(categories, name, own_of(base));
    if (own == (locale_t)0) return own;
    forget(base);
    return shape(own);
}

extern locale_t __real___duplocale(locale_t);
FALLBACK locale_t __wrap___duplocale(locale_t locale) { return shape(__real___duplocale(own_of(locale))); }

extern void __real___freelocale(locale_t);
FALLBACK void __wrap___freelocale(locale_t locale) {
    __real___freelocale(own_of(locale));
    forget(locale);
}

/* The thread's locale as libstdc++ last set it, to give back in its shape. */
static __thread locale_t current_shaped = LC_GLOBAL_LOCALE;
extern locale_t __real___uselocale(locale_t);
FALLBACK locale_t __wrap___uselocale(locale_t locale) {
    locale_t previous = __real___uselocale(own_of(locale));
    if (on_glibc()) return previous;
    locale_t given = previous == own_of(current_shaped) ? current_shaped : previous;
    if (locale != (locale_t)0) current_shaped = locale;
    return given;
}

/* The calls that only read a locale. */
#define THROUGH(type, name, parameters, arguments) \
    extern type __real_##name parameters;          \
    FALLBACK type __wrap_##name parameters { return __real_##name arguments; }
THROUGH(int, __strcoll_l, (const char* a, const char* b, locale_t l), (a, b, own_of(l)))
THROUGH(size_t, __strxfrm_l, (char* to, const char* from, size_t n, locale_t l), (to, from, n, own_of(l)))
THROUGH(double, __strtod_l, (const char* text, char** end, locale_t l), (text, end, own_of(l)))
THROUGH(float, __strtof_l, (const char* text, char** end, locale_t l), (text, end, own_of(l)))
THROUGH(long double, strtold_l, (const char* text, char** end, locale_t l), (text, end, own_of(l)))
THROUGH(char*, __nl_langinfo_l, (nl_item item, locale_t l), (item, own_of(l)))
THROUGH(wint_t, __towlower_l, (wint_t c, locale_t l), (c, own_of(l)))
THROUGH(wint_t, __towupper_l, (wint_t c, locale_t l), (c, own_of(l)))
THROUGH(wctype_t, __wctype_l, (const char* property, locale_t l), (property, own_of(l)))
THROUGH(int, __iswctype_l, (wint_t c, wctype_t type, locale_t l), (c, type, own_of(l)))
THROUGH(int, __wcscoll_l, (const wchar_t* a, const wchar_t* b, locale_t l), (a, b, own_of(l)))
THROUGH(size_t, __wcsxfrm_l, (wchar_t * to, const wchar_t* from, size_t n, locale_t l), (to, from, n, own_of(l)))
THROUGH(size_t, __wcsftime_l, (wchar_t * to, size_t n, const wchar_t* format, const struct tm* time, locale_t l),
        (to, n, format, time, own_of(l)))

/* glibc's name only; every C library has strftime_l. */
extern size_t REAL(__strftime_l)(char*, size_t, const char*, const struct tm*, locale_t);
FALLBACK size_t __wrap___strftime_l(char* to, size_t room, const char* format, const struct tm* time, locale_t locale) {
    if (__real___strftime_l) return __real___strftime_l(to, room, format, time, locale);
    return strftime_l(to, room, format, time, own_of(locale));
}

extern int REAL(__pthread_key_create)(pthread_key_t*, void (*)(void*));
FALLBACK int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    if (__real___pthread_key_create) return __real___pthread_key_create(key, destructor);
    return pthread_key_create(key, destructor);
}

extern unsigned long REAL(__getauxval)(unsigned long);
FALLBACK unsigned long __wrap___getauxval(unsigned long type) {
    if (__real___getauxval) return __real___getauxval(type);
    return getauxval(type);
}

/* oneTBB switches stacks with these only to resume a suspended task, which
 * OpenCV's parallel loops never do; a C library without them refuses. */
extern int REAL(getcontext)(ucontext_t*);
FALLBACK int __wrap_getcontext(ucontext_t* context) {
    if (__real_getcontext) return __real_getcontext(context);
    errno = ENOSYS;
    return -1;
}

extern int REAL(swapcontext)(ucontext_t*, const ucontext_t*);
FALLBACK int __wrap_swapcontext(ucontext_t* from, const ucontext_t* to) {
    if (__real_swapcontext) return __real_swapcontext(from, to);
    errno = ENOSYS;
    return -1;
}

extern void REAL(makecontext)(ucontext_t*, void (*)(void), int, ...);
FALLBACK void __wrap_makecontext(ucontext_t* context, void (*function)(void), int count, ...) {
    /* Only the no-argument form is used (oneTBB passes its state through
     * globals of the coroutine); without the C library's, there is no stack
     * to switch to. */
    if (__real_makecontext && count == 0) {
        __real_makecontext(context, function, 0);
        return;
    }
    abort();
}
