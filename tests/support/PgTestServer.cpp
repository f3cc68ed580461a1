#include "PgTestServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuperuser = "mora";
// Not 5432: a connection string that lost its host then fails instead of quietly reaching a
// system server on the default socket. Each server has its own socket folder, so test processes
// running side by side may all use the same number.
constexpr int kPort = 55432;
// Fixed /tmp rather than TMPDIR: a Unix socket path may not exceed 107 bytes.
constexpr const char* kParent = "/tmp";
constexpr const char* kPrefix = "mora-pgtest-";
constexpr std::chrono::seconds kProgramLimit{60};
constexpr std::size_t kTailChars = 2000;

std::string Tail(std::string text) {
    if (text.size() > kTailChars) {
        text.erase(0, text.size() - kTailChars);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

std::string ReadFrom(const std::string& path, off_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Executable(const fs::path& path) {
    return access(path.c_str(), X_OK) == 0;
}

// A libpq key=value value: quoted only when it has to be.
std::string ConnValue(const std::string& value) {
    if (!value.empty() && value.find_first_of(" \t\n'\\") == std::string::npos) {
        return value;
    }
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

// Lower case letters, digits and '_' only, so the name never needs escaping and stays well under
// PostgreSQL's 63-byte identifier limit with the counter appended.
std::string SafeName(const std::string& hint) {
    std::string name;
    for (char c : hint.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(c);
        name += std::isalnum(u) && u < 0x80 ? static_cast<char>(std::tolower(u)) : '_';
    }
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) {
        name.insert(0, "db_");
    }
    return name;
}

void WriteRaw(const std::string& text) {
    if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // The child is about to exit; the exit status tells the rest.
    }
}

} // namespace

CPgTestServer::CPgTestServer() : m_owner(getpid()) {}

CPgTestServer::~CPgTestServer() {
    // A forked child of the test that calls exit() runs this too; the server is not its to stop.
    if (getpid() != m_owner || m_dir.empty()) {
        return;
    }
    Stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

CPgTestServer* CPgTestServer::Shared() {
    static std::mutex mutex;
    static CPgTestServer server;
    static bool failed = false;
    std::lock_guard lock(mutex);
    // A test may have stopped it; the next one gets it back with its databases.
    if (!failed && !server.Running() && !server.Start()) {
        failed = true;
        std::cerr << "PostgreSQL test server unavailable: " << server.Reason() << std::endl;
    }
    return failed ? nullptr : &server;
}

bool CPgTestServer::Start() {
    m_reason.clear();
    if (m_running) {
        return true;
    }
    if (m_dir.empty() && !Prepare()) {
        return false;
    }
    // pg_ctl hands -o to /bin/sh, hence the quotes around the empty address list.
    const std::string options = "-k " + m_dir + " -c listen_addresses='' -p " + std::to_string(kPort) +
        " -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=50";
    const std::string log = m_dir + "/server.log";
    if (!Run({Program("pg_ctl"), "start", "-w", "-t", "30", "-D", DataDir(), "-l", log, "-o", options},
             m_serverUser)) {
        m_reason += "\nserver.log:\n" + Tail(ReadFrom(log, 0));
        return false;
    }
    m_running = true;
    m_reason.clear(); // the sweep may have left one
    return true;
}

void CPgTestServer::Stop(EStopMode mode) {
    m_running = false;
    // Checked on disk rather than trusting m_running: a start that timed out may still have
    // brought a server up.
    std::error_code ec;
    if (m_dir.empty() || !fs::exists(DataDir() + "/postmaster.pid", ec)) {
        return;
    }
    if (mode == EStopMode::Fast &&
        Run({Program("pg_ctl"), "stop", "-w", "-t", "30", "-D", DataDir(), "-m", "fast"}, m_serverUser)) {
        return;
    }
    // Also when a fast stop did not get through.
    Run({Program("pg_ctl"), "stop", "-w", "-t", "30", "-D", DataDir(), "-m", "immediate"}, m_serverUser);
}

std::string CPgTestServer::NewDatabase(const std::string& hint) {
    m_reason.clear();
    if (!m_running) {
        m_reason = "the PostgreSQL test server is not running";
        return {};
    }
    const std::string name = SafeName(hint) + "_" + std::to_string(++m_databases);
    if (!Run({Program("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", ConnInfo("postgres"), "-c",
              "CREATE DATABASE \"" + name + "\""},
             std::nullopt)) {
        return {};
    }
    return ConnInfo(name);
}

std::string CPgTestServer::ConnInfo(const std::string& dbname) const {
    if (m_dir.empty()) {
        return {};
    }
    return "host=" + ConnValue(m_dir) + " port=" + std::to_string(kPort) + " dbname=" + ConnValue(dbname) +
        " user=" + kSuperuser;
}

// First start: programs, user, folder, initdb. On failure nothing is left behind, so the next
// Start() tries again from scratch.
bool CPgTestServer::Prepare() {
    if (!FindPrograms()) {
        return false;
    }
    if (geteuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (user == nullptr) {
            user = getpwnam("nobody");
        }
        if (user == nullptr) {
            m_reason = "running as root, and neither user postgres nor nobody exists to run the server";
            return false;
        }
        m_serverUser = SUser{user->pw_uid, user->pw_gid};
    }
    std::string pattern = std::string(kParent) + "/" + kPrefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        m_reason = "cannot make a folder under /tmp: " + std::string(std::strerror(errno));
        return false;
    }
    m_dir = pattern;
    if (m_serverUser && chown(m_dir.c_str(), m_serverUser->uid, m_serverUser->gid) != 0) {
        m_reason = "cannot hand " + m_dir + " to the server's user: " + std::strerror(errno);
    } else {
        std::ofstream(m_dir + "/owner") << getpid() << '\n';
        SweepLeftovers();
        if (Run({Program("initdb"), "-D", DataDir(), "-U", kSuperuser, "--auth=trust", "-E", "UTF8",
                 "--locale=C", "--no-sync"},
                m_serverUser)) {
            return true;
        }
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    m_dir.clear();
    return false;
}

// The highest /usr/lib/postgresql/<version>/bin (Debian's layout), else what pg_config names.
bool CPgTestServer::FindPrograms() {
    const auto complete = [](const fs::path& dir) {
        return Executable(dir / "initdb") && Executable(dir / "pg_ctl") && Executable(dir / "psql");
    };
    int best = -1;
    std::error_code ec;
    for (fs::directory_iterator it("/usr/lib/postgresql", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int version = -1;
        const auto [rest, err] = std::from_chars(name.data(), name.data() + name.size(), version);
        if (err == std::errc() && rest == name.data() + name.size() && version > best &&
            complete(it->path() / "bin")) {
            best = version;
            m_binDir = (it->path() / "bin").string();
        }
    }
    if (best >= 0) {
        return true;
    }
    // execv does not search PATH, and execvp is not safe between fork and exec in a threaded
    // process, so the search happens here.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string output;
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && Executable(fs::path(dir) / "pg_config")) {
            if (Run({(fs::path(dir) / "pg_config").string(), "--bindir"}, std::nullopt, &output)) {
                output = Tail(output);
                if (complete(output)) {
                    m_binDir = output;
                    return true;
                }
            }
            break;
        }
    }
    m_reason = "no PostgreSQL server programs (initdb, pg_ctl, psql) in /usr/lib/postgresql/*/bin nor "
               "where pg_config --bindir points; install the postgresql package";
    return false;
}

// A test process killed by a time-out leaves its server running and its folder behind; the next
// start cleans up those whose owning process is gone.
void CPgTestServer::SweepLeftovers() {
    std::error_code ec;
    for (fs::directory_iterator it(kParent, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (dir.filename().string().rfind(kPrefix, 0) != 0 || dir == m_dir) {
            continue;
        }
        long owner = 0;
        std::ifstream(dir / "owner") >> owner;
        // EPERM means alive but someone else's; an unreadable owner file leaves owner at 0.
        if (owner <= 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) {
            continue;
        }
        // As the data folder's owner: it may have been another user's test (or, as root, nobody's).
        struct stat pidFile {};
        if (stat((dir / "data" / "postmaster.pid").c_str(), &pidFile) == 0) {
            std::optional<SUser> user;
            if (geteuid() == 0) {
                user = SUser{pidFile.st_uid, pidFile.st_gid};
            }
            Run({Program("pg_ctl"), "stop", "-w", "-t", "30", "-D", (dir / "data").string(), "-m", "immediate"},
                user);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
}

bool CPgTestServer::Run(const std::vector<std::string>& args, const std::optional<SUser>& user,
                        std::string* output) {
    // Everything the child needs is made here: the test process may have other threads, so
    // between fork and exec only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::string execFailed = "cannot run " + args[0] + "\n";
    const std::string logPath = m_dir + "/commands.log";
    const bool switchUser = user.has_value();
    const SUser as = user.value_or(SUser{0, 0});
    // The server's user may not be allowed into the test's working directory.
    const char* workDir = m_dir.empty() ? "/" : m_dir.c_str();
    const std::string program = fs::path(args[0]).filename().string();

    int pipeFds[2] = {-1, -1};
    int out = -1;
    off_t logStart = 0;
    if (output != nullptr) {
        if (pipe2(pipeFds, O_CLOEXEC) == 0) {
            out = pipeFds[1];
        }
    } else {
        out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        logStart = out >= 0 ? lseek(out, 0, SEEK_END) : 0;
    }
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = -1;
    if (out >= 0 && devNull >= 0) {
        pid = fork();
    }
    if (pid == 0) {
        // Own process group, so a time-out kills whatever the program started in it too.
        setpgid(0, 0);
        dup2(devNull, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // A server that outlives the test must not hold the test's pipes or terminals open.
        close_range(3, ~0U, 0);
        if (switchUser && (setgroups(0, nullptr) != 0 || setgid(as.gid) != 0 || setuid(as.uid) != 0)) {
            WriteRaw("cannot switch to the server's user\n");
            _exit(126);
        }
        if (chdir(workDir) != 0) {
            // Only a nicety; the programs get absolute paths.
        }
        execv(argv[0], argv.data());
        WriteRaw(execFailed);
        _exit(127);
    }
    const int forkErrno = errno;
    if (devNull >= 0) {
        close(devNull);
    }
    if (out >= 0) {
        close(out);
    }
    if (pid < 0) {
        if (pipeFds[0] >= 0) {
            close(pipeFds[0]);
        }
        m_reason = "cannot start " + program + ": " + std::strerror(forkErrno);
        return false;
    }
    setpgid(pid, pid); // also from here, in case the kill comes before the child got that far

    int status = 0;
    bool finished = false;
    bool lost = false;
    const auto deadline = std::chrono::steady_clock::now() + kProgramLimit;
    auto nap = std::chrono::milliseconds(1);
    while (!finished && !lost) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        finished = done == pid;
        lost = done < 0 && errno != EINTR;
        if (!finished && !lost) {
            if (std::chrono::steady_clock::now() >= deadline) {
                if (kill(-pid, SIGKILL) != 0) {
                    kill(pid, SIGKILL); // no group of its own: at least the program itself
                }
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(nap);
            nap = std::min(nap * 2, std::chrono::milliseconds(50));
        }
    }

    // Small outputs only (pg_config): read after exit, as the pipe holds far more than they need.
    std::string text;
    if (output != nullptr) {
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(pipeFds[0]);
        *output = text;
    } else {
        text = ReadFrom(logPath, logStart);
    }
    if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    if (lost) {
        m_reason = "lost track of " + program + " (is SIGCHLD ignored?)";
    } else if (!finished) {
        m_reason = program + " did not finish within " + std::to_string(kProgramLimit.count()) +
            " s and was killed";
    } else if (WIFEXITED(status)) {
        m_reason = program + " failed with exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        m_reason = program + " died of signal " + std::to_string(WTERMSIG(status));
    }
    m_reason += ":\n" + Tail(text);
    return false;
}
