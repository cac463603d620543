#pragma once

#include <optional>
#include <string>

namespace quayline::server::testing {

// A fresh, empty PostgreSQL database for one test, created in the cluster that
// QUAYLINE_TEST_POSTGRES_URL names (scripts/test-postgres.sh starts one) and dropped afterwards.
class ScratchPostgres {
public:
    // Nothing when QUAYLINE_TEST_POSTGRES_URL is unset; throws std::runtime_error when it is set but the
    // database cannot be created.
    static std::optional<ScratchPostgres> create();
    ~ScratchPostgres();
    ScratchPostgres(ScratchPostgres&& other) noexcept;
    ScratchPostgres& operator=(ScratchPostgres&&) = delete;
    ScratchPostgres(const ScratchPostgres&) = delete;
    ScratchPostgres& operator=(const ScratchPostgres&) = delete;

    const std::string& url() const { return m_url; }
    // Runs sql in the scratch database on a connection of its own, as an operator would; throws
    // std::runtime_error when it fails.
    void execute(const std::string& sql) const;

private:
    ScratchPostgres(std::string adminURL, std::string name, std::string url);
    std::string m_adminURL;
    std::string m_name;
    std::string m_url;
};

} // namespace quayline::server::testing
