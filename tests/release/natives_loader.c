/* Loads libQuenlar.so and libBrinvale.so by path, as a host written in C does,
 * and calls every C export on photographs it draws itself (24-bit BMP, so that
 * nothing but the C library is needed to make them): a disc of radius 600 and
 * one of radius 420 on 1600x1400 frames, with a little fixed grain, and a
 * photograph that is not there; then findcircles and getscore on each PHOTO
 * given (damaged files the test makes). Writes the outputs into OUT_DIR and
 * each record's bytes, in hex, to OUT_DIR/records.txt.
 *
 * usage: natives_loader LIBQUENLAR LIBBRINVALE OUT_DIR [PHOTO...]          */
#include "quenlar.h"
#include "brinvale/library.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* bound(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "natives_loader: no export %s\n", name);
        exit(1);
    }
    return symbol;
}

static void* opened(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "natives_loader: cannot load %s: %s\n", path, dlerror());
        exit(1);
    }
    return library;
}

static void put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* A bright disc (level 230) at the centre of a dark frame (level 20), each
 * pixel off by a few levels of fixed pseudo-random grain. */
static void drawDisc(const char* path, int radius) {
    const int width = 1600, height = 1400, row = width * 3;
    unsigned char header[54] = {'B', 'M'};
    put32(header + 2, 54 + (uint32_t)(row * height));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, (uint32_t)width);
    put32(header + 22, (uint32_t)height);
    header[26] = 1;
    header[28] = 24;
    put32(header + 34, (uint32_t)(row * height));
    unsigned char* pixels = malloc((size_t)row * height);
    if (pixels == NULL) exit(1);
    uint32_t grain = 42;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const long dx = x - width / 2, dy = y - height / 2;
            int level = dx * dx + dy * dy <= (long)radius * radius ? 230 : 20;
            grain = grain * 1103515245u + 12345u;
            level += (int)((grain >> 16) % 9) - 4;
            memset(pixels + (size_t)y * row + (size_t)x * 3, level, 3);
        }
    }
    FILE* file = fopen(path, "wb");
    if (file == NULL || fwrite(header, 1, sizeof header, file) != sizeof header ||
        fwrite(pixels, 1, (size_t)row * height, file) != (size_t)row * height || fclose(file) != 0) {
        fprintf(stderr, "natives_loader: cannot write %s\n", path);
        exit(1);
    }
    free(pixels);
}

static void record(FILE* out, const char* call, const void* bytes, size_t size) {
    fprintf(out, "%s", call);
    for (size_t i = 0; i < size; ++i) fprintf(out, "%s%02x", i % 8 ? "" : " ", ((const unsigned char*)bytes)[i]);
    fprintf(out, "\n");
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: natives_loader LIBQUENLAR LIBBRINVALE OUT_DIR [PHOTO...]\n");
        return 2;
    }
    void* quenlar = opened(argv[1]);
    void* brinvale = opened(argv[2]);
    InspectionResult (*findcirclesCall)(const char*, const void*, const void*, const char*, const char*, int32_t,
                                        const char*, const char*, int32_t, int32_t, int32_t) =
        bound(quenlar, "findcircles");
    InspectionResult (*getscoreCall)(const char*, const void*, const void*, const char*, int32_t, int32_t, int32_t) =
        bound(quenlar, "getscore");
    void (*getStruct1Call)(const char*, const char*) = bound(quenlar, "getStruct1");
    bmp_data (*probe)(void) = bound(brinvale, "getStructTest11");

    char path[4][4096];
    const char* names[4] = {"disc.bmp", "small-disc.bmp", "records.txt", "missing.bmp"};
    for (int i = 0; i < 4; ++i) snprintf(path[i], sizeof path[i], "%s/%s", argv[3], names[i]);
    drawDisc(path[0], 600);
    drawDisc(path[1], 420);
    FILE* out = fopen(path[2], "w");
    if (out == NULL) return 1;

#define OUTPUT(name) (snprintf(buffer, sizeof buffer, "%s/%s", argv[3], name), buffer)
    char buffer[4096], frame[4096];
    InspectionResult result;
    bmp_data probed = probe();
    record(out, "getStructTest11", &probed, sizeof probed);
    snprintf(frame, sizeof frame, "%s/frame.png", argv[3]);
    result = findcirclesCall(path[0], NULL, NULL, OUTPUT("closeup.png"), frame, 1, "left", "right", 0, 0, 500);
    record(out, "findcircles", &result, sizeof result);
    result = getscoreCall(path[0], NULL, NULL, OUTPUT("score.png"), 7, 0, 0);
    record(out, "getscore", &result, sizeof result);
    snprintf(frame, sizeof frame, "%s/missing-frame.png", argv[3]);
    result = findcirclesCall(path[3], NULL, NULL, OUTPUT("missing-closeup.png"), frame, 1, "", "", 0, 0, 500);
    record(out, "findcircles missing", &result, sizeof result);
    result = getscoreCall(path[3], NULL, NULL, OUTPUT("missing-score.png"), 1, 0, 0);
    record(out, "getscore missing", &result, sizeof result);
    getStruct1Call(path[1], OUTPUT("overlay.png"));
    for (int given = 4; given < argc; ++given) {
        char name[64];
        snprintf(name, sizeof name, "given-%d-frame.png", given - 3);
        snprintf(frame, sizeof frame, "%s/%s", argv[3], name);
        snprintf(name, sizeof name, "given-%d-closeup.png", given - 3);
        result = findcirclesCall(argv[given], NULL, NULL, OUTPUT(name), frame, 1, "", "", 0, 0, 500);
        record(out, "findcircles given", &result, sizeof result);
        snprintf(name, sizeof name, "given-%d-score.png", given - 3);
        result = getscoreCall(argv[given], NULL, NULL, OUTPUT(name), 1, 0, 0);
        record(out, "getscore given", &result, sizeof result);
    }
    return fclose(out) == 0 ? 0 : 1;
}
