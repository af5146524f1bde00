/*
 * Turns the short codes of a photograph's outcome, and of warnings about it, into a description
 * and a remedy by linear search of constant tables. Outcomes and warnings have separate tables but
 * share one search, so a code is known only to the lookup of its own table. For an outcome, a
 * second table can then replace the general remedy with a narrower one, chosen by how the text of
 * what was seen begins. The functions that give out whole tables hand over the same arrays the
 * lookups search, so a listing and a lookup cannot disagree.
 */
#include "reason_words.h"

#include <cstring>
#include <iterator>

namespace inspect {

namespace {

// Each row holds the code, what it means and what to do about it. Codes are matched exactly, case
// included, and the first match wins, so a second row with the same code would never be found by a
// lookup.
const ReasonWords table[] = {
    {"ok", "succeeded", "nothing"},
    {"unreadable", "the photograph cannot be read", "check the path in the list; copy the file again from the camera"},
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
     "machine ran out of memory, run fewer --jobs; then the same command with --redo crashed does it again "
     "(--resume alone keeps the row)"},
    {"time-limit", "it took longer than --time-limit",
     "a noisy or unusual photograph: look at it with explain; the same command with a larger --time-limit and "
     "--redo time-limit does it again (--resume alone keeps the row)"},
};

// Each row holds an outcome code, the beginning of the seen text and the remedy for that case. The
// codes must be spelled as in the table above, which supplies the rest of the answer. Within one
// code no beginning here is a prefix of another, so the order of rows does not matter; a shorter,
// overlapping one would have to come after the longer.
const SeenRemedy seenRemedies[] = {
    {"unreadable", "no such file", "the list names no file there: check the path, and the folder the batch runs in"},
    {"unreadable", "it is a folder", "the list names a folder: list the photographs inside it instead"},
    {"unreadable", "no permission to read it",
     "the batch's user may not read the file: give it read permission (chmod, or ask the folder's owner)"},
    {"unreadable", "it cannot be opened", "the file cannot be opened: check the disk or share it lies on"},
    {"unreadable", "the file is empty", "the file is empty, a copy that did not finish: copy it again from the camera"},
    {"unreadable", "not in an image format the decoders know",
     "the file is no photograph the decoders know (PNG, JPEG, BMP, TIFF): take it off the list, or convert it"},
    {"unreadable", "the image is damaged", "the file is damaged or cut short: copy it again from the camera"},
    {"no-circle", "smaller",
     "the disc is smaller in the frame than the radii looked for (530 to 670 pixels): move the camera nearer "
     "or use a longer lens"},
    {"no-circle", "larger",
     "the disc is larger in the frame than the radii looked for (530 to 670 pixels): move the camera back or use "
     "a wider lens"},
    {"no-circle", "within",
     "a disc of the right size is there but its edge is too weak for the search: check focus and light"},
    {"retry-no-circle", "under-exposed",
     "the disc is under-exposed (ratio below 0.45, darker than grey level 60): more light on the disc or a longer "
     "exposure"},
    {"retry-no-circle", "over-exposed",
     "the frame around the disc is bright too (ratio above 0.95): lower the exposure or darken the background"},
    {"retry-rejected", "under-exposed",
     "the disc is under-exposed (ratio below 0.45): more light on the disc or a longer exposure"},
    {"retry-rejected", "over-exposed",
     "the frame around the disc is bright too (ratio above 0.95): lower the exposure or darken the background"},
    {"write-failed", "no such folder", "the output folder is gone: make it again, then run the batch with --resume"},
    {"write-failed", "no image format", "the output's name has no image extension: give it .png or .jpg"},
    {"write-failed", "no permission to write in",
     "the batch's user may not write in the output folder: give it write permission, then --resume"},
    {"write-failed", "a folder is in its place",
     "a folder has the output's name: move it away, then run the batch with --resume"},
    {"write-failed", "the disk is full",
     "the output folder's disk is full: free space, then run the batch with --resume"},
    {"write-failed", "the image could not be written",
     "the output could not be written: check the disk and the folder, then run the batch with --resume"},
};

// Kept apart from the outcomes: "grainy" is found here, while reasonWords("grainy") finds nothing.
const ReasonWords warnings[] = {
    {"off-edge", "the circle found does not follow a disc's edge",
     "do not trust this row's radius, close-up or score: look at it with explain; a disc larger than 670 "
     "pixels in radius (too near, or a longer lens) needs the camera moved back or a wider lens; on a grainy "
     "photograph the grain made the circle: more light"},
    {"grainy", "the photograph is so grainy that its sharpness score measures the grain more than the disc's edge",
     "more light on the disc, a lower ISO or a longer exposure; do not compare its score with those of clean "
     "photographs"},
    {"damaged", "the file is damaged or cut short: the decoder gave what it could read (the rest of a JPEG is grey)",
     "copy the file again from the camera and do it again in a new batch (or with --force)"},
    {"unchecked", "kept from a summary written before the warnings column: not checked for warnings",
     "run explain on the photograph, or do the batch again with --force to check every row"},
};

// Searches from `begin` up to but not including `end`, and returns a copy of the row. The copy's
// pointers lead to string literals, so they stay valid for the whole run and nobody frees them.
ReasonWords wordsOf(const ReasonWords* begin, const ReasonWords* end, const std::string& code) {
    for (const ReasonWords* entry = begin; entry != end; ++entry) {
        // The std::string on the left makes this a comparison of characters, not of addresses.
        if (code == entry->code) return *entry;
    }
    // An unknown or empty code gives three null pointers, so a caller tests for null before
    // printing them or making a std::string of them.
    return {nullptr, nullptr, nullptr};
}

}  // namespace

ReasonWords warningWords(const std::string& code) { return wordsOf(std::begin(warnings), std::end(warnings), code); }

// `count` is output only: its old value is overwritten. The array stays owned here and lives as
// long as the program.
const ReasonWords* allWarningWords(std::size_t& count) {
    count = std::size(warnings);
    return warnings;
}

ReasonWords reasonWords(const std::string& code) { return wordsOf(std::begin(table), std::end(table), code); }

// Only the remedy can change; the code and its description stay those of the general row. With
// "no-circle" and a seen text of "smaller than expected", the first seven characters match
// "smaller", so the advice becomes to move the camera nearer or use a longer lens.
ReasonWords reasonWords(const std::string& code, const std::string& seen) {
    ReasonWords words = reasonWords(code);
    // Without this return the loop would still match nothing, since every beginning in the table
    // has at least one character.
    if (seen.empty()) return words;
    for (const SeenRemedy& entry : seenRemedies) {
        // Compares only as many characters of `seen` as the entry has, so details may follow, such
        // as a path after "no such file". A text shorter than the entry does not match: "small" is
        // not "smaller".
        if (code == entry.code && seen.compare(0, std::strlen(entry.seen), entry.seen) == 0) {
            words.remedy = entry.remedy;
            break;
        }
    }
    // When no entry fitted, this is still the general remedy, or all nulls for an unknown code.
    return words;
}

const SeenRemedy* allSeenRemedies(std::size_t& count) {
    // Taken from the array itself, so a row added to the table is counted without a change here.
    count = std::size(seenRemedies);
    return seenRemedies;
}

const ReasonWords* allReasonWords(std::size_t& count) {
    count = std::size(table);
    return table;
}

}  // namespace inspect
