#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

namespace quayline {

// How long a tool of the update installation may run and how much it may write before it is
// stopped.
struct UpdateToolLimits {
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    qint64 maximumOutputBytes = 64 * 1024;
};

// Runs the outside tools of the update installation (the archive tool, the signature tools) in the C
// locale with no input, within a time and an output limit.
class UpdateToolRunner {
public:
    using Limits = UpdateToolLimits;

    // Runs a tool to completion. The captured text is its standard output followed by its standard
    // error (empty when not UTF-8); a non-zero status, a tool that runs too long or writes too much
    // throws UpdateInstallError::commandFailed and a tool that cannot be started throws AppError.
    static QCoro::Task<> run(QString program, QStringList arguments, Limits limits = {});
    static QCoro::Task<QString> output(QString program, QStringList arguments, Limits limits = {});
};

} // namespace quayline
