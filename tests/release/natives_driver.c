/* Makes the calls that the accuracy tables make (their folders as the
 * accuracy test leaves them with QUENLAR_CALLS_OUT: CASES/NAME/call.tsv and the
 * photograph it names, photo.bmp, photo.png or photo.jpg) on one libQuenlar.so, so that the natives of two
 * architectures can be held to the same bytes.  Each call runs in a process of
 * its own, in the folder OUT/NAME, which receives what the call writes (its
 * outputs, named relative to it, and the failure log, D:/1.log) and record.txt, the
 * record's 32 bytes in hex; JOBS calls run at a time.  The photograph is named
 * relative to that folder too (../../CASES/NAME/photo.bmp when CASES and OUT
 * sit side by side, as they must), so that nothing a call sees depends on
 * where the folders are.  The library is loaded by each process after it
 * starts, never before a fork, as OpenCV's threads would not survive one.
 *
 * usage: natives_driver LIBQUENLAR CASES OUT JOBS    (CASES and OUT: names of
 *        folders side by side in the working folder)                       */
#define _POSIX_C_SOURCE 200809L
#include "quenlar.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

enum { MAX_FIELDS = 12, MAX_CASES = 256 };

static void* bound(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "natives_driver: no export %s\n", name);
        exit(1);
    }
    return symbol;
}

/* Splits LINE at its tabs, in place (empty fields kept); returns the count. */
static int fieldsOf(char* line, char** field) {
    int count = 0;
    line[strcspn(line, "\n")] = '\0';
    for (char* at = line;; ++at) {
        if (count == MAX_FIELDS) return -1;
        field[count++] = at;
        at = strchr(at, '\t');
        if (at == NULL) return count;
        *at = '\0';
    }
}

static int asInt(const char* text, int32_t* value) {
    char* end;
    errno = 0;
    long parsed = strtol(text, &end, 10);
    if (errno != 0 || *text == '\0' || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return 0;
    *value = (int32_t)parsed;
    return 1;
}

/* Runs one case in the current folder; returns the process's exit status. */
static int runCase(const char* library, const char* cases, const char* name) {
    char path[4096], photo[4096], line[8192], *field[MAX_FIELDS];
    snprintf(path, sizeof path, "../../%s/%s/call.tsv", cases, name);
    FILE* call = fopen(path, "r");
    if (call == NULL || fgets(line, sizeof line, call) == NULL) {
        fprintf(stderr, "natives_driver: cannot read %s\n", path);
        return 1;
    }
    fclose(call);
    const int count = fieldsOf(line, field);
    if (count < 2) {
        fprintf(stderr, "natives_driver: %s: no photograph named\n", path);
        return 1;
    }
    snprintf(photo, sizeof photo, "../../%s/%s/%s", cases, name, field[1]);
    void* quenlar = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (quenlar == NULL) {
        fprintf(stderr, "natives_driver: cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    InspectionResult result;
    int32_t n[4];
    if (count == 10 && strcmp(field[0], "findcircles") == 0 && asInt(field[4], &n[0]) && asInt(field[7], &n[1]) &&
        asInt(field[8], &n[2]) && asInt(field[9], &n[3])) {
        InspectionResult (*findcircles)(const char*, const void*, const void*, const char*, const char*, int32_t,
                                        const char*, const char*, int32_t, int32_t, int32_t) =
            bound(quenlar, "findcircles");
        result = findcircles(photo, NULL, NULL, field[2], field[3], n[0], field[5], field[6], n[1], n[2], n[3]);
    } else if (count == 6 && strcmp(field[0], "getscore") == 0 && asInt(field[3], &n[0]) && asInt(field[4], &n[1]) &&
               asInt(field[5], &n[2])) {
        InspectionResult (*getscore)(const char*, const void*, const void*, const char*, int32_t, int32_t, int32_t) =
            bound(quenlar, "getscore");
        result = getscore(photo, NULL, NULL, field[2], n[0], n[1], n[2]);
    } else if (count == 3 && strcmp(field[0], "getStruct1") == 0) {
        void (*getStruct1)(const char*, const char*) = bound(quenlar, "getStruct1");
        getStruct1(photo, field[2]);
        return 0;
    } else {
        fprintf(stderr, "natives_driver: %s: not a call this driver knows\n", path);
        return 1;
    }
    FILE* out = fopen("record.txt", "w");
    if (out == NULL) return 1;
    for (size_t i = 0; i < sizeof result; ++i)
        fprintf(out, "%02x%s", ((const unsigned char*)&result)[i], i + 1 < sizeof result ? " " : "\n");
    return fclose(out) == 0 ? 0 : 1;
}

static int byName(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

int main(int argc, char** argv) {
    int32_t jobs;
    if (argc != 5 || !asInt(argv[4], &jobs) || jobs < 1) {
        fprintf(stderr, "usage: natives_driver LIBQUENLAR CASES OUT JOBS\n");
        return 2;
    }
    const char *library = argv[1], *cases = argv[2], *out = argv[3];
    DIR* folder = opendir(cases);
    if (folder == NULL) {
        fprintf(stderr, "natives_driver: cannot open %s\n", cases);
        return 1;
    }
    char* names[MAX_CASES];
    int count = 0;
    for (struct dirent* entry; (entry = readdir(folder)) != NULL;) {
        if (entry->d_name[0] == '.') continue;
        if (count == MAX_CASES) {
            fprintf(stderr, "natives_driver: more than %d cases in %s\n", MAX_CASES, cases);
            return 1;
        }
        names[count++] = strdup(entry->d_name);
    }
    closedir(folder);
    if (count == 0) {
        fprintf(stderr, "natives_driver: no case in %s\n", cases);
        return 1;
    }
    qsort(names, (size_t)count, sizeof names[0], byName);
    if (mkdir(out, 0755) != 0 && errno != EEXIST) return 1;

    pid_t started[MAX_CASES];
    int running = 0, failed = 0, status;
    for (int i = 0; i < count || running > 0;) {
        if (i < count && running < jobs) {
            char place[4096];
            snprintf(place, sizeof place, "%s/%s", out, names[i]);
            fflush(NULL);
            const pid_t child = fork();
            if (child < 0) return 1;
            if (child == 0) {
                /* The failure log is written where a folder "D:" exists. */
                if (mkdir(place, 0755) != 0 || chdir(place) != 0 || mkdir("D:", 0755) != 0) _exit(1);
                _exit(runCase(library, cases, names[i]));
            }
            started[i] = child;
            ++running;
            ++i;
            continue;
        }
        const pid_t ended = wait(&status);
        if (ended < 0) return 1;
        --running;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
            for (int j = 0; j < i; ++j)
                if (started[j] == ended) fprintf(stderr, "natives_driver: the call %s failed\n", names[j]);
        }
    }
    if (failed)
        fprintf(stderr, "natives_driver: %d of %d calls failed\n", failed, count);
    else
        printf("%d calls made on %s\n", count, library);
    return failed ? 1 : 0;
}
