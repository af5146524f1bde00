#include "batch_report.h"

namespace inspect {

std::string writeBatchReport(const std::vector<SummaryRow>&, const std::string&, const std::string&,
                             const std::vector<std::string>&) {
    return std::string();  // no report yet
}

}  // namespace inspect
