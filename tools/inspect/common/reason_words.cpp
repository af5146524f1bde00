/*
 * Holds one fixed table that gives each reason code its explanation and remedy, and two ways to
 * read it: by code, or whole. Everything in it is a string literal, so pointers taken from it stay
 * valid for the whole run and nobody frees them.
 */
#include "reason_words.h"

#include <iterator>

namespace inspect {

namespace {

// The order is part of what allReasonWords promises, so a new code goes in at its step, not simply
// at the end. Codes must be unique, since the lookup stops at the first match.
const ReasonWords table[] = {
    {"ok", "succeeded", "nothing"},
    {"unreadable", "the photograph cannot be read",
     "check the path in the list; copy the file again from the camera"},
    {"margins-outside", "the margins do not fit the photograph",
     "the margins are for another camera or resolution: set the batch's margins for this one"},
    {"no-circle", "no disc found",
     "the disc is not in the frame, or too small or large in it (lens, distance), or blurred or faint: "
     "move the camera, change the lens, check focus and light"},
    {"retry-no-circle", "disc rejected by its white-pixel ratio, none found on the binarised frame",
     "below 0.45 the disc is darker than grey level 60, under-exposed: more light on the disc; above 0.95 "
     "the frame around it is bright too: lower the exposure or darken the background"},
    {"retry-rejected", "disc rejected by its white-pixel ratio twice",
     "over 0.95: the background is bright, lower the exposure or darken the background; under 0.45: too "
     "little light on the disc"},
    {"square-outside", "the disc's square leaves the frame (disc too near the edge)",
     "centre the disc in the picture, or cut smaller margins where they reach into it"},
    {"size-invalid", "the close-up's size is not positive", "give a positive half size"},
    {"write-failed", "an output could not be written",
     "free the disk or fix the folder, then run the batch again with --resume"},
    {"crashed", "the worker doing it died (a fault, an abort or no memory left on this photograph)",
     "open the photograph in an image viewer: when it is damaged, copy it again from the camera; when the "
     "machine ran out of memory, run fewer --jobs; then --resume keeps the row, --force or a new folder does it "
     "again"},
    {"time-limit", "it took longer than --time-limit",
     "a noisy or unusual photograph: look at it with explain; give a larger --time-limit in a new batch for such "
     "photographs"},
};

}  // namespace

// Compares the text exactly, case included. The entry is returned by value, but its pointers still
// lead to the table's literals.
ReasonWords reasonWords(const std::string& code) {
    for (const ReasonWords& entry : table) {
        if (code == entry.code) return entry;
    }
    // Callers must test a field for null before making a std::string of it.
    return {nullptr, nullptr, nullptr};
}

// `count` is only written, never read; it is the length of the returned array, which has no end
// mark.
const ReasonWords* allReasonWords(std::size_t& count) {
    count = std::size(table);
    return table;
}

}  // namespace inspect
