// Photograph lists: one path per line.
#pragma once

#include <string>
#include <vector>

namespace inspect {

// The paths in the list `file` ("-" for standard input), in order. Each line is a
// path byte for byte (spaces included) without its line end ("\n" or "\r\n");
// blank lines, and lines of spaces and tabs only, are skipped, and a UTF-8
// byte-order mark at the start of the file is dropped. Throws UsageError
// naming the file when it cannot be read.
std::vector<std::string> readPhotoList(const std::string& file);

// The lines of `text` as readPhotoList takes them.
std::vector<std::string> photoListLines(const std::string& text);

}  // namespace inspect
