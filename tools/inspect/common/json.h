// The JSON every job prints: numbers that read back exactly, quoted strings and
// the record line of findcircles and score.
#pragma once

#include "quenlar.h"

#include <string>
#include <vector>

namespace inspect {

// The shortest text that reads back as the same double, always with a decimal
// point or exponent so that it stays a floating-point number ("-1.0", not "-1");
// "null" for a value that is not finite.
std::string formatReal(double value);

std::string jsonString(const std::string& text);
std::string jsonList(const std::vector<std::string>& items);

// {"status": S, "score": X, "radius": R, "written": [FILE...], NAME: REASON}, NAME
// being the call's reason column of the summary.
std::string recordJson(const InspectionResult& record, const std::vector<std::string>& written,
                       const std::string& reasonName, const std::string& reason);

// {"photos": N, "succeeded": S, "failed": F, "summary": CSV, "report": HTML}, the
// line batch and merge print; "report" is null when no report was written.
std::string batchResultJson(std::size_t photos, std::size_t failed, const std::string& summary,
                            const std::string& report);

// `line` and a line end on stdout, flushed.
void printLine(const std::string& line);

// From here on printLine writes to where standard output was, and standard
// output itself is standard error: a job's result stays one line of its own,
// whatever the libraries print (platform::setStandardOutputAside).
void keepResultLineApart();

}  // namespace inspect
