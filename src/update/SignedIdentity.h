#pragma once

#include <QString>
#include <optional>

namespace quayline {

// Who a release is for, as the publisher signs it into the trusted comment of its signatures:
// "Identifier=<id> TeamIdentifier=<team> Build=<build> Platform=<platform> Architecture=<arch>".
struct SignedIdentity {
    QString identifier;
    QString team;
    // Absent where the signing details carry no build (code signatures).
    std::optional<qint64> build;
    // Empty where the signing details carry no platform and architecture (code signatures).
    QString platform;
    QString architecture;

    // The trusted comment that states this identity.
    QString comment() const;

    // The CPU architecture this program was built for, as releases name it ("x86_64", "arm64").
    static QString currentArchitecture();
};

} // namespace quayline
