#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A throw-away PostgreSQL server for tests: initdb into a fresh temporary folder, pg_ctl start on a
// Unix socket in that folder (no TCP port), trust authentication, superuser "mora".
// When the test runs as root, the server's programs run as the "postgres" system user (or
// "nobody"), because PostgreSQL refuses to run as root.
// Use from one thread at a time (Shared() itself may be called from any thread).
class CPgTestServer {
public:
    CPgTestServer();            // does not start anything
    ~CPgTestServer();           // stops the server and removes the folder
    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;

    // Starts it (initdb on first start only); false with Reason() when it cannot (binaries
    // missing, initdb fails...).
    bool Start();
    // How Stop ends the server: Fast ends the sessions and shuts down cleanly; Immediate ends
    // every process at once, as a power cut would, so the next start recovers from the WAL.
    enum class EStopMode { Fast, Immediate };
    // Stops it with pg_ctl stop -m fast (or immediate); the data stays, Start() brings it back
    // with the same databases.
    void Stop(EStopMode mode = EStopMode::Fast);
    bool Running() const { return m_running; }
    const std::string& Reason() const { return m_reason; }

    // Creates a new empty database with a unique name built from hint; returns a libpq
    // key=value connection string for it. Empty string on failure (Reason() says why).
    std::string NewDatabase(const std::string& hint);
    // The connection string for an existing database name; empty before the first Start().
    std::string ConnInfo(const std::string& dbname) const;
    // The folder with data/, the socket, server.log and commands.log (the programs' output).
    const std::string& Folder() const { return m_dir; }

    // One server shared by all tests of one test process, started on first use and stopped at
    // process exit. nullptr, after writing the reason once to stderr, when none can be started.
    static CPgTestServer* Shared();

private:
    struct SUser {
        uid_t uid;
        gid_t gid;
    };

    bool Prepare();
    bool FindPrograms();
    void SweepLeftovers();
    // Runs a program without a shell, as user when given, and waits (killing it after a minute);
    // its output goes to commands.log, or into *output when given. False with m_reason on failure.
    bool Run(const std::vector<std::string>& args, const std::optional<SUser>& user,
             std::string* output = nullptr);
    std::string Program(const char* name) const { return m_binDir + "/" + name; }
    std::string DataDir() const { return m_dir + "/data"; }

    std::string m_binDir;
    std::string m_dir;
    std::string m_reason;
    bool m_running = false;
    std::optional<SUser> m_serverUser; // only when the test runs as root
    pid_t m_owner;
    int m_databases = 0;
};
