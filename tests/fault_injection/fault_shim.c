/* A preloaded library (LD_PRELOAD) that makes chosen file calls of the process
 * fail, as a full disk, an I/O error or a missing permission would: open
 * (open, open64, openat, openat64), write, fsync, close, rename, ftruncate,
 * the lock commands of fcntl, posix_spawn (spawn), as a process limit or a
 * lack of memory refuses a new process, and dlopen, as a library removed or
 * broken refuses to load (dlerror then names the shim and the error).
 *
 * A rule names the call, the errno value it fails with, a part of the path that
 * the call's file must contain (for calls on a descriptor, the path it was
 * opened under; empty: any file), how many matching calls pass first, and for
 * write how many bytes pass first: the write that crosses that count writes the
 * bytes up to it and returns short, the next ones fail. `times` bounds the
 * failures (0: every later matching call fails), `pause_us` sleeps after each
 * failure, which widens the window another process could slip into.
 *
 * Tests arm rules with quenlar_fault_arm(), found with dlsym; a command run by
 * hand takes them from the environment at start, rules separated by ';':
 *
 *   QUENLAR_FAULT='write:ENOSPC:closeup:0:4096' LD_PRELOAD=.../libquenlar_fault_shim.so ...
 *   (call:error[:path part[:skip calls[:skip bytes[:times[:pause_us]]]]])
 *
 * For open, the error may also be a signal, SIGSEGV, SIGABRT or SIGKILL: an
 * open for reading that the rule takes (fopen's too) ends the process with
 * it, as a decoder's fault on a damaged file, an abort or the system's
 * out-of-memory killer do; or HANG: that open never returns, as a decoder
 * caught in a loop; or CLOSE_AND_HANG: the process closes every descriptor
 * but standard error (what it answers on among them) and never returns; or
 * FORK_AND_CRASH: the process starts a child that keeps every descriptor and
 * sleeps for a minute, then ends with SIGSEGV; or SLOW: the open goes through
 * after pause_us microseconds of the process's running time, in steps of
 * 10 ms, so that the time it is stopped does not count.
 *
 * The call "idle" takes a signal and a path part: once a file whose path
 * holds the part has been opened for reading, the process's next read of its
 * standard input ends it with that signal, as a fault that shows only after
 * the work on a photograph is done (a heap damaged by its decoding, found when
 * the memory is given back) ends a batch worker while it waits for the next:
 *
 *   QUENLAR_FAULT='idle:SIGSEGV:photo3.png'
 *
 * With no path part, "idle" is armed from the start: the first read of
 * standard input ends the process, as a worker that cannot begin its work.
 *
 * QUENLAR_FAULT_IN=WORD arms the environment's rules only in processes one of
 * whose arguments is WORD (a batch's workers, "batch-worker", and not the
 * batch that starts them).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

enum call {
    CALL_OPEN,
    CALL_WRITE,
    CALL_FSYNC,
    CALL_CLOSE,
    CALL_RENAME,
    CALL_FTRUNCATE,
    CALL_LOCK,
    CALL_SPAWN,
    CALL_IDLE,
    CALL_DLOPEN
};
static const char* const call_names[] = {"open",      "write", "fsync", "close", "rename",
                                         "ftruncate", "lock",  "spawn", "idle",  "dlopen"};
#define CALL_COUNT 10

struct rule {
    enum call call;
    int error;
    char part[512];
    long skip_calls;
    long skip_bytes; /* -1: no byte count */
    long times;
    long pause_us;
    long calls_seen;
    long bytes_seen;
    long failures;
};

#define MAX_RULES 8
#define MAX_FDS 4096

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct rule rules[MAX_RULES];
static int rule_count;
static long total_failures;
/* Per descriptor: the rules whose path part its path contained when it was opened. */
static unsigned char fd_matches[MAX_FDS];

static void* real(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL) {
        static const char message[] = "fault shim: a libc call is missing\n";
        ssize_t (*raw_write)(int, const void*, size_t) =
            (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
        if (raw_write != NULL) raw_write(2, message, sizeof message - 1);
        abort();
    }
    return symbol;
}

#define REAL(name, type) ((type)real(#name))

static int path_matches(const struct rule* r, const char* path) {
    return r->part[0] == '\0' || (path != NULL && strstr(path, r->part) != NULL);
}

static int fd_matches_rule(int fd, int index) {
    return fd >= 0 && fd < MAX_FDS && (fd_matches[fd] & (1u << index)) != 0;
}

static void pause_after(const struct rule* r) {
    if (r->pause_us > 0) {
        struct timespec pause = {r->pause_us / 1000000, (r->pause_us % 1000000) * 1000};
        nanosleep(&pause, NULL);
    }
}

/* The rule that makes this call fail, with its counters advanced; -1 when the
 * call goes through. Called with the lock held. */
static int failing_rule(enum call call, int fd, const char* path, const char* other_path) {
    for (int i = 0; i < rule_count; ++i) {
        struct rule* r = &rules[i];
        if (r->call != call) continue;
        const int by_path = path != NULL || other_path != NULL;
        const int matches = by_path ? path_matches(r, path) || (other_path != NULL && path_matches(r, other_path))
                                    : fd_matches_rule(fd, i);
        if (!matches) continue;
        if (r->calls_seen < r->skip_calls) {
            ++r->calls_seen;
            continue;
        }
        if (r->times > 0 && r->failures >= r->times) continue;
        return i;
    }
    return -1;
}

static int fail_with(struct rule* r) {
    ++r->failures;
    ++total_failures;
    errno = r->error;
    return -1;
}

static void note_open(int fd, const char* path) {
    if (fd < 0 || fd >= MAX_FDS) return;
    unsigned char bits = 0;
    for (int i = 0; i < rule_count; ++i) {
        if (path_matches(&rules[i], path)) bits |= (unsigned char)(1u << i);
    }
    fd_matches[fd] = bits;
}

/* The "errors" of an open that ends the process (minus the signal), never
 * returns, or takes its time. */
#define FAULT_HANG (-1000)
#define FAULT_CLOSE_AND_HANG (-1001)
#define FAULT_FORK_AND_CRASH (-1002)
#define FAULT_SLOW (-1003)

/* The signal that the next read of standard input ends the process with, once
 * an "idle" rule's file was opened for reading; 0: none. */
static volatile sig_atomic_t idle_signal;

/* Arms the "idle" rules that an open for reading of `path` takes. Called with
 * the lock held. */
static void note_read_open(const char* path) {
    const int index = failing_rule(CALL_IDLE, -1, path, NULL);
    if (index >= 0 && rules[index].error < 0) {
        ++rules[index].failures;
        idle_signal = -rules[index].error;
    }
}

static void sleep_ms(long milliseconds) {
    struct timespec step = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&step, NULL);
}

/* What the open rules that do more than fail do: hang, close, fork, wait. */
static void act_on_open(const struct rule* r) {
    if (r->error == FAULT_CLOSE_AND_HANG) {
        for (int fd = 0; fd < MAX_FDS; ++fd) {
            if (fd != STDERR_FILENO) REAL(close, int (*)(int))(fd);
        }
    }
    if (r->error == FAULT_FORK_AND_CRASH) {
        if (fork() == 0) {
            sleep_ms(60000);
            _exit(0);
        }
        raise(SIGSEGV);
    }
    if (r->error == FAULT_SLOW) {
        for (long waited = 0; waited < r->pause_us; waited += 10000) sleep_ms(10);
    }
    while (r->error == FAULT_HANG || r->error == FAULT_CLOSE_AND_HANG) pause();
}

/* True when the open of `path` with `flags` is to fail (errno set). */
static int open_fails(const char* path, int flags) {
    pthread_mutex_lock(&lock);
    const int reading = (flags & O_ACCMODE) == O_RDONLY;
    if (reading) note_read_open(path);
    int index = failing_rule(CALL_OPEN, -1, path, NULL);
    if (index >= 0 && rules[index].error < 0 && !reading) index = -1; /* only reads are taken down */
    if (index >= 0) fail_with(&rules[index]);
    pthread_mutex_unlock(&lock);
    if (index < 0) return 0;
    act_on_open(&rules[index]);
    if (rules[index].error == FAULT_SLOW) return 0;
    if (rules[index].error < 0) raise(-rules[index].error);
    pause_after(&rules[index]);
    errno = rules[index].error;
    return 1;
}

static int opened(int fd, const char* path) {
    const int saved = errno;
    pthread_mutex_lock(&lock);
    note_open(fd, path);
    pthread_mutex_unlock(&lock);
    errno = saved;
    return fd;
}

/* ---- the wrapped calls ---------------------------------------------------- */

static mode_t mode_argument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN_WRAPPER(name)                                                                  \
    SHIM_EXPORT int name(const char* path, int flags, ...) {                                \
        va_list arguments;                                                                  \
        va_start(arguments, flags);                                                         \
        const mode_t mode = mode_argument(flags, arguments);                                \
        va_end(arguments);                                                                  \
        if (open_fails(path, flags)) return -1;                                             \
        return opened(REAL(name, int (*)(const char*, int, ...))(path, flags, mode), path); \
    }

#define OPENAT_WRAPPER(name)                                                                             \
    SHIM_EXPORT int name(int folder, const char* path, int flags, ...) {                                 \
        va_list arguments;                                                                               \
        va_start(arguments, flags);                                                                      \
        const mode_t mode = mode_argument(flags, arguments);                                             \
        va_end(arguments);                                                                               \
        if (open_fails(path, flags)) return -1;                                                          \
        return opened(REAL(name, int (*)(int, const char*, int, ...))(folder, path, flags, mode), path); \
    }

/* fopen reaches the system without the wrapped open: it takes only the rules
 * that end the process or hang, as the decoders open photographs with it. */
#define FOPEN_WRAPPER(name)                                                  \
    SHIM_EXPORT FILE* name(const char* path, const char* mode) {             \
        if (strchr(mode, 'r') != NULL && strchr(mode, '+') == NULL) {        \
            pthread_mutex_lock(&lock);                                       \
            note_read_open(path);                                            \
            int index = failing_rule(CALL_OPEN, -1, path, NULL);             \
            if (index >= 0 && rules[index].error >= 0) index = -1;           \
            pthread_mutex_unlock(&lock);                                     \
            if (index >= 0) open_fails(path, O_RDONLY);                      \
        }                                                                    \
        return REAL(name, FILE * (*)(const char*, const char*))(path, mode); \
    }

FOPEN_WRAPPER(fopen)
FOPEN_WRAPPER(fopen64)

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

SHIM_EXPORT ssize_t write(int fd, const void* data, size_t size) {
    ssize_t (*real_write)(int, const void*, size_t) = REAL(write, ssize_t(*)(int, const void*, size_t));
    pthread_mutex_lock(&lock);
    const int index = failing_rule(CALL_WRITE, fd, NULL, NULL);
    if (index < 0) {
        pthread_mutex_unlock(&lock);
        return real_write(fd, data, size);
    }
    struct rule* r = &rules[index];
    if (r->skip_bytes >= 0 && r->bytes_seen + (long)size <= r->skip_bytes) {
        r->bytes_seen += (long)size;
        pthread_mutex_unlock(&lock);
        return real_write(fd, data, size);
    }
    if (r->skip_bytes > r->bytes_seen) {
        /* The bytes that still fit, then a short count, as a filling disk gives. */
        const size_t part = (size_t)(r->skip_bytes - r->bytes_seen);
        r->bytes_seen = r->skip_bytes;
        ++r->failures;
        ++total_failures;
        pthread_mutex_unlock(&lock);
        const ssize_t written = real_write(fd, data, part);
        pause_after(r);
        return written;
    }
    fail_with(r);
    pthread_mutex_unlock(&lock);
    pause_after(r);
    errno = r->error;
    return -1;
}

SHIM_EXPORT ssize_t read(int fd, void* data, size_t size) {
    if (fd == STDIN_FILENO && idle_signal != 0) raise(idle_signal);
    return REAL(read, ssize_t(*)(int, void*, size_t))(fd, data, size);
}

static int fd_call(enum call call, int fd) {
    pthread_mutex_lock(&lock);
    const int index = failing_rule(call, fd, NULL, NULL);
    if (index >= 0) fail_with(&rules[index]);
    pthread_mutex_unlock(&lock);
    if (index >= 0) {
        pause_after(&rules[index]);
        errno = rules[index].error;
    }
    return index;
}

SHIM_EXPORT int fsync(int fd) {
    if (fd_call(CALL_FSYNC, fd) >= 0) return -1;
    return REAL(fsync, int (*)(int))(fd);
}

SHIM_EXPORT int ftruncate(int fd, off_t length) {
    if (fd_call(CALL_FTRUNCATE, fd) >= 0) return -1;
    return REAL(ftruncate, int (*)(int, off_t))(fd, length);
}

SHIM_EXPORT int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

SHIM_EXPORT int close(int fd) {
    /* A failing close still releases the descriptor, as Linux does. */
    const int index = fd_call(CALL_CLOSE, fd);
    const int saved = errno;
    const int result = REAL(close, int (*)(int))(fd);
    pthread_mutex_lock(&lock);
    if (fd >= 0 && fd < MAX_FDS) fd_matches[fd] = 0;
    pthread_mutex_unlock(&lock);
    if (index >= 0) {
        errno = saved;
        return -1;
    }
    return result;
}

SHIM_EXPORT int rename(const char* from, const char* to) {
    pthread_mutex_lock(&lock);
    const int index = failing_rule(CALL_RENAME, -1, from, to);
    if (index >= 0) fail_with(&rules[index]);
    pthread_mutex_unlock(&lock);
    if (index >= 0) {
        pause_after(&rules[index]);
        errno = rules[index].error;
        return -1;
    }
    return REAL(rename, int (*)(const char*, const char*))(from, to);
}

static int is_lock_command(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

#define FCNTL_WRAPPER(name)                                                     \
    SHIM_EXPORT int name(int fd, int command, ...) {                            \
        va_list arguments;                                                      \
        va_start(arguments, command);                                           \
        void* argument = va_arg(arguments, void*);                              \
        va_end(arguments);                                                      \
        if (is_lock_command(command) && fd_call(CALL_LOCK, fd) >= 0) return -1; \
        return REAL(name, int (*)(int, int, ...))(fd, command, argument);       \
    }

FCNTL_WRAPPER(fcntl)
FCNTL_WRAPPER(fcntl64)

SHIM_EXPORT int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    pthread_mutex_lock(&lock);
    const int index = failing_rule(CALL_SPAWN, -1, path, NULL);
    if (index >= 0) fail_with(&rules[index]);
    pthread_mutex_unlock(&lock);
    if (index >= 0) return rules[index].error; /* posix_spawn gives the error, not errno */
    return REAL(posix_spawn, int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                                     char* const[], char* const[]))(pid, path, actions, attributes, argv, envp);
}

/* The text dlerror gives after a dlopen the shim refused; empty: none. */
static __thread char dlopen_refusal[600];

SHIM_EXPORT void* dlopen(const char* path, int flags) {
    pthread_mutex_lock(&lock);
    const int index = failing_rule(CALL_DLOPEN, -1, path != NULL ? path : "", NULL);
    if (index >= 0) fail_with(&rules[index]);
    pthread_mutex_unlock(&lock);
    if (index >= 0) {
        snprintf(dlopen_refusal, sizeof dlopen_refusal, "fault shim: %s: %s", path, strerror(rules[index].error));
        return NULL;
    }
    return REAL(dlopen, void* (*)(const char*, int))(path, flags);
}

SHIM_EXPORT char* dlerror(void) {
    if (dlopen_refusal[0] != '\0') {
        static __thread char given[600];
        memcpy(given, dlopen_refusal, sizeof given);
        dlopen_refusal[0] = '\0';
        return given;
    }
    return REAL(dlerror, char* (*)(void))();
}

/* ---- control ---------------------------------------------------------------- */

/* Adds a rule; 0 on success, -1 for an unknown call name or too many rules. */
SHIM_EXPORT int quenlar_fault_arm(const char* call, int error, const char* path_part, long skip_calls, long skip_bytes,
                                  long times, long pause_us) {
    int which = -1;
    for (int i = 0; i < CALL_COUNT; ++i) {
        if (strcmp(call, call_names[i]) == 0) which = i;
    }
    pthread_mutex_lock(&lock);
    if (which < 0 || rule_count == MAX_RULES) {
        pthread_mutex_unlock(&lock);
        return -1;
    }
    struct rule* r = &rules[rule_count];
    memset(r, 0, sizeof *r);
    r->call = (enum call)which;
    r->error = error;
    snprintf(r->part, sizeof r->part, "%s", path_part != NULL ? path_part : "");
    r->skip_calls = skip_calls;
    r->skip_bytes = skip_bytes;
    r->times = times;
    r->pause_us = pause_us;
    ++rule_count;
    pthread_mutex_unlock(&lock);
    return 0;
}

/* Removes every rule; returns how many calls the rules made fail. */
SHIM_EXPORT long quenlar_fault_clear(void) {
    pthread_mutex_lock(&lock);
    const long failures = total_failures;
    rule_count = 0;
    total_failures = 0;
    memset(fd_matches, 0, sizeof fd_matches);
    idle_signal = 0;
    pthread_mutex_unlock(&lock);
    return failures;
}

static int errno_named(const char* name) {
    static const struct {
        const char* name;
        int value;
    } names[] = {{"ENOSPC", ENOSPC},
                 {"EIO", EIO},
                 {"EACCES", EACCES},
                 {"EDQUOT", EDQUOT},
                 {"EPERM", EPERM},
                 {"EROFS", EROFS},
                 {"ENOLCK", ENOLCK},
                 {"EAGAIN", EAGAIN},
                 {"EFBIG", EFBIG},
                 {"EINTR", EINTR},
                 {"SIGSEGV", -SIGSEGV},
                 {"SIGABRT", -SIGABRT},
                 {"SIGKILL", -SIGKILL},
                 {"HANG", FAULT_HANG},
                 {"CLOSE_AND_HANG", FAULT_CLOSE_AND_HANG},
                 {"FORK_AND_CRASH", FAULT_FORK_AND_CRASH},
                 {"SLOW", FAULT_SLOW},
                 {"ENOENT", ENOENT},
                 {"ENOMEM", ENOMEM}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (strcmp(name, names[i].name) == 0) return names[i].value;
    }
    return atoi(name);
}

/* True when one of this process's arguments is `word`. */
static int has_argument(const char* word) {
    char arguments[65536];
    const int fd = REAL(open, int (*)(const char*, int, ...))("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t size = REAL(read, ssize_t(*)(int, void*, size_t))(fd, arguments, sizeof arguments - 1);
    REAL(close, int (*)(int))(fd);
    for (ssize_t at = 0; size > 0 && at < size; at += (ssize_t)strlen(arguments + at) + 1) {
        arguments[size] = '\0';
        if (strcmp(arguments + at, word) == 0) return 1;
    }
    return 0;
}

__attribute__((constructor)) static void arm_from_environment(void) {
    const char* setting = getenv("QUENLAR_FAULT");
    if (setting == NULL) return;
    const char* only_in = getenv("QUENLAR_FAULT_IN");
    if (only_in != NULL && *only_in != '\0' && !has_argument(only_in)) return;
    char copy[4096];
    snprintf(copy, sizeof copy, "%s", setting);
    char* rule_text_end = NULL;
    for (char* rule_text = strtok_r(copy, ";", &rule_text_end); rule_text != NULL;
         rule_text = strtok_r(NULL, ";", &rule_text_end)) {
        char* fields[7] = {0};
        int count = 0;
        for (char* field = rule_text; field != NULL && count < 7; ++count) {
            fields[count] = field;
            field = strchr(field, ':');
            if (field != NULL) *field++ = '\0';
        }
        if (count < 2) continue;
        quenlar_fault_arm(fields[0], errno_named(fields[1]), count > 2 ? fields[2] : "",
                          count > 3 ? atol(fields[3]) : 0, count > 4 ? atol(fields[4]) : -1,
                          count > 5 ? atol(fields[5]) : 0, count > 6 ? atol(fields[6]) : 0);
    }
    for (int i = 0; i < rule_count; ++i) {
        if (rules[i].call == CALL_IDLE && rules[i].part[0] == '\0' && rules[i].error < 0) {
            idle_signal = -rules[i].error;
        }
    }
}
