// What openLedger refuses, and that a refusal leaves the file or database as it was: a newer
// schema, a file that is no SQLite database or is damaged, another program's tables, a location
// with a password (any of libpq's password words, refused by the same rule that keeps locations out
// of settings files); and where an unreachable server is.
#include "tests/core/ledger/ledger_fixture.h"

#include <libpq-fe.h>

#include <optional>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace orv::ledger;
using namespace orv::ledger::test;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class OpeningTest : public LedgerBackendTest
{
protected:
    // Everything a refused open could have altered.
    std::string snapshot()
    {
        if (GetParam() == Backend::Sqlite) {
            return fileBytes(location_);
        }
        std::string all;
        for (const char* sql : {"SELECT string_agg(number || hash, ',' ORDER BY number) FROM events",
                                "SELECT string_agg(key || '=' || value, ',' ORDER BY key) FROM meta",
                                "SELECT number || hash FROM chain_head",
                                "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE "
                                "schemaname = 'public'"}) {
            std::string error;
            for (const std::string& row : orv::test::PostgresServer::shared().query(database_, sql, error)) {
                all += row + ";";
            }
            EXPECT_EQ(error, "");
        }
        return all;
    }
};

TEST_P(OpeningTest, NewerSchemaIsRefusedAndLeftAlone)
{
    fill(2);
    tamper("UPDATE meta SET value = '" + std::to_string(kSchemaVersion + 1) + "' WHERE key = 'schema_version'");
    const std::string before = snapshot();
    std::string error;
    EXPECT_FALSE(openLedger(location_, error));
    EXPECT_TRUE(contains(error, "was written by a newer OrvCamera (schema " + std::to_string(kSchemaVersion + 1) +
                                    "); this one knows up to " + std::to_string(kSchemaVersion)))
        << error;
    EXPECT_TRUE(contains(error, GetParam() == Backend::Sqlite ? location_ : "PostgreSQL database " + database_))
        << error;
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, OpeningTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// ---- SQLite files ----

class SqliteFileTest : public ::testing::Test
{
protected:
    std::string write(const std::string& bytes)
    {
        std::ofstream(file_, std::ios::binary) << bytes;
        return utf8Path(file_);
    }
    // Refused, with the path in the message, and the file byte for byte as it was.
    void expectRefused(const std::string& why)
    {
        const std::string before = fileBytes(file_);
        std::string error;
        EXPECT_FALSE(openLedger(utf8Path(file_), error));
        EXPECT_TRUE(contains(error, utf8Path(file_))) << error;
        EXPECT_TRUE(contains(error, why)) << error;
        EXPECT_EQ(fileBytes(file_), before);
    }

    TempFolder folder_;
    std::filesystem::path file_ = folder_.path() / "ledger.db";
};

TEST_F(SqliteFileTest, FileThatIsNoDatabaseIsRefused)
{
    write("device_id,officer\r\nD1,P1\r\n");
    expectRefused("not a SQLite database");
    write(std::string(4096, '\0'));
    expectRefused("not a SQLite database");
}

TEST_F(SqliteFileTest, DamagedDatabaseIsRefused)
{
    {
        std::string error;
        auto ledger = openLedger(utf8Path(file_), error);
        ASSERT_TRUE(ledger) << error;
        for (int i = 0; i < 40; ++i) {
            Event e = sampleEvent("D1", "P1", std::string(200, 'x'));
            ASSERT_TRUE(ledger->append(e));
        }
    }
    std::string bytes = fileBytes(file_);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 2 * 4096 + 64, '\xAA');
    write(bytes);
    expectRefused("left as it is");
}

TEST_F(SqliteFileTest, AnotherProgramsDatabaseIsRefused)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(utf8Path(file_).c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('x')", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    expectRefused("another program");
}

TEST_F(SqliteFileTest, EmptyFileBecomesALedger)
{
    write("");
    std::string error;
    const auto ledger = openLedger(utf8Path(file_), error);
    ASSERT_TRUE(ledger) << error;
    Event e = sampleEvent("D1", "P1", "ok");
    EXPECT_TRUE(ledger->append(e)) << ledger->error();
}

TEST_F(SqliteFileTest, FolderThatCannotBeMadeIsNamed)
{
    write("a file, not a folder");
    const std::string location = utf8Path(file_ / "ledger.db");
    std::string error;
    EXPECT_FALSE(openLedger(location, error));
    EXPECT_TRUE(contains(error, location)) << error;
}

#ifndef _WIN32
// The default file lives in OrvCamera's own data folder: folder and files are the user's only,
// whatever the umask; a ledger the operator placed elsewhere gets what the umask gives.
class LedgerPermissions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedUmask_ = ::umask(022);
        const char* xdg = std::getenv("XDG_DATA_HOME");
        savedXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
        ::setenv("XDG_DATA_HOME", utf8Path(data_).c_str(), 1);
    }
    void TearDown() override
    {
        if (savedXdg_) {
            ::setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        ::umask(savedUmask_);
    }

    static unsigned modeOf(const std::filesystem::path& path)
    {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
    }
    // The database and its -wal and -shm while the ledger is open, after one event.
    static std::vector<unsigned> modesWhileOpen(const std::string& location)
    {
        std::string error;
        const auto ledger = openLedger(location, error);
        EXPECT_TRUE(ledger) << error;
        if (!ledger) {
            return {};
        }
        Event e = sampleEvent("D1", "P1", "ok");
        EXPECT_TRUE(ledger->append(e)) << ledger->error();
        std::vector<unsigned> modes;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            modes.push_back(modeOf(location + suffix));
        }
        return modes;
    }

    mode_t savedUmask_ = 0;
    std::optional<std::string> savedXdg_;
    TempFolder folder_;
    const std::filesystem::path data_ = folder_.path() / "share";
};

TEST_F(LedgerPermissions, TheDefaultFileAndItsFolderAreTheUsersOnly)
{
    const std::filesystem::path file = defaultLedgerFile();
    ASSERT_EQ(file, data_ / "OrvCamera" / "orv_ledger.db");
    EXPECT_EQ(modesWhileOpen(locationOrDefault("")), std::vector<unsigned>({0600, 0600, 0600}));
    EXPECT_EQ(modeOf(data_ / "OrvCamera"), 0700u);
    EXPECT_EQ(modeOf(data_), 0700u);

    // As an older version left them: readable to everyone. Opening the ledger again tightens them.
    std::filesystem::permissions(data_ / "OrvCamera",
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(file, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(modesWhileOpen(utf8Path(file)), std::vector<unsigned>({0600, 0600, 0600}));
    EXPECT_EQ(modeOf(data_ / "OrvCamera"), 0700u);
}

TEST_F(LedgerPermissions, ALedgerElsewhereKeepsTheUsualPermissions)
{
    const std::filesystem::path shared = folder_.path() / "desk" / "ledger.db";
    EXPECT_EQ(modesWhileOpen(utf8Path(shared)), std::vector<unsigned>({0644, 0644, 0644}));
    EXPECT_EQ(modeOf(shared.parent_path()), 0755u);
    EXPECT_FALSE(std::filesystem::exists(data_));
}
#endif

// ---- PostgreSQL locations ----

TEST(PostgresLocation, TellsDatabasesFromFiles)
{
    for (const char* pg : {"postgresql://h/db", "postgres://u@h:5433/db", "host=h dbname=db", " dbname = db"}) {
        EXPECT_TRUE(isPostgresLocation(pg)) << pg;
    }
    for (const char* file : {"ledger.db", "/var/lib/orv/ledger.db", "C:\\Users\\x\\ledger.db", "./a=b.db",
                             "postgresql:/not-a-uri", "=x"}) {
        EXPECT_FALSE(isPostgresLocation(file)) << file;
    }
}

TEST(PostgresLocation, PasswordInTheLocationIsRefused)
{
    for (const char* location : {"postgresql://clerk:s3cret@127.0.0.1:1/ledger", "host=127.0.0.1 password=s3cret",
                                 "postgresql://127.0.0.1:1/ledger?password=s3cret"}) {
        std::string error;
        EXPECT_FALSE(openLedger(location, error));
        EXPECT_TRUE(contains(error, "~/.pgpass") && contains(error, "PGPASSFILE") && contains(error, "PGPASSWORD"))
            << error;
        EXPECT_FALSE(contains(error, "s3cret")) << error;
    }
}

TEST(PostgresLocation, EveryPasswordWordIsRefusedByTheOneRuleThatKeepsLocations)
{
    struct Row
    {
        std::string location;
        std::string keyword;
    };
    std::vector<Row> rows = {
        {"host=127.0.0.1 port=1 dbname=ledger sslpassword=s3cret", "sslpassword"},
        {"host=127.0.0.1 port=1 dbname=ledger password=s3cret", "password"},
        {"postgresql://clerk:s3cret@127.0.0.1:1/ledger", "password"},
        {"postgresql://127.0.0.1:1/ledger?password=s3cret", "password"},
        {"postgresql://127.0.0.1:1/ledger?sslpassword=s3cret", "sslpassword"},
    };
    // And whatever else the libpq in use names for a password.
    PQconninfoOption* known = PQconndefaults();
    ASSERT_TRUE(known);
    for (const PQconninfoOption* o = known; o->keyword; ++o) {
        if (std::string_view(o->keyword).find("password") != std::string_view::npos) {
            rows.push_back({"host=127.0.0.1 port=1 dbname=ledger " + std::string(o->keyword) + "=s3cret", o->keyword});
        }
    }
    PQconninfoFree(known);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.location);
        const std::string problem = locationSecretProblem(row.location);
        EXPECT_TRUE(contains(problem, "carries a password (" + row.keyword + ")")) << problem;
        EXPECT_FALSE(contains(problem, "s3cret")) << problem;
        std::string error;
        EXPECT_FALSE(openLedger(row.location, error));
        EXPECT_EQ(error, problem) << "opening refuses what may not be kept";
    }
    for (const char* kept : {"", "ledger.db", "/var/lib/orv/password=x.db", "postgresql://clerk@127.0.0.1:1/ledger",
                             "host=127.0.0.1 dbname=ledger passfile=/home/clerk/.pgpass sslkey=/home/clerk/k"}) {
        EXPECT_EQ(locationSecretProblem(kept), "") << kept;
    }
    // What libpq cannot read cannot be shown to hold no password, and is never repeated when it may.
    for (const char* unreadable : {"postgresql://clerk:s3cret@[::1/ledger", "host='h password=s3cret",
                                   "postgresql://h/ledger?sslpassword=s3cret&x",
                                   "postgresql://db/orv?%70assword=s3cret%zz"}) {
        const std::string problem = locationSecretProblem(unreadable);
        EXPECT_TRUE(contains(problem, "not a valid PostgreSQL")) << problem;
        EXPECT_FALSE(contains(problem, "s3cret")) << problem;
    }
}

TEST(PostgresLocation, UnreachableServerIsNamed)
{
    // A loopback port that was free a moment ago: nothing listens there.
    const std::uint16_t free = orv::test::freeLoopbackPort();
    ASSERT_NE(free, 0);
    const std::string port = std::to_string(free);

    std::string error;
    EXPECT_FALSE(openLedger("postgresql://clerk@127.0.0.1:" + port + "/orv_ledger", error));
    EXPECT_TRUE(contains(error, "PostgreSQL database orv_ledger on 127.0.0.1:" + port + " as clerk")) << error;
    EXPECT_TRUE(contains(error, "cannot connect")) << error;
}

TEST(PostgresLocation, AnotherProgramsEventsTableIsRefusedButOtherTablesAreNot)
{
    orv::test::PostgresServer& server = orv::test::PostgresServer::shared();
    if (!server.installed()) {
        GTEST_SKIP() << server.error();
    }
    ASSERT_TRUE(server.running()) << server.error();
    std::string error;
    const std::string foreign = server.createDatabase(error);
    ASSERT_TRUE(server.execute(foreign, "CREATE TABLE events (id int, what text)", error)) << error;
    EXPECT_FALSE(openLedger(server.tcpLocation(foreign), error));
    EXPECT_TRUE(contains(error, "another program")) << error;
    EXPECT_EQ(server.query(foreign, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", error),
              std::vector<std::string>{"1"});

    const std::string shared = server.createDatabase(error);
    ASSERT_TRUE(server.execute(shared, "CREATE TABLE contacts (name text)", error)) << error;
    const auto ledger = openLedger(server.tcpLocation(shared), error);
    ASSERT_TRUE(ledger) << error;
    EXPECT_EQ(ledger->location(), "PostgreSQL database " + shared + " on 127.0.0.1:" + std::to_string(server.port()) +
                                      " as " + server.role());
}

// A station that stays open all shift outlives a restart of the server: the call that finds the
// connection broken connects again and goes on.
TEST(PostgresLocation, RestartedServerIsReachedAgain)
{
    orv::test::PostgresServer& server = orv::test::PostgresServer::shared();
    if (!server.installed()) {
        GTEST_SKIP() << server.error();
    }
    ASSERT_TRUE(server.running()) << server.error();
    std::string error;
    const std::string database = server.createDatabase(error);
    const auto ledger = openLedger(server.tcpLocation(database), error);
    ASSERT_TRUE(ledger) << error;
    Event first = sampleEvent("D1", "P1", "ok");
    ASSERT_TRUE(ledger->append(first)) << ledger->error();
    ASSERT_TRUE(server.restart()) << server.error();
    Event second = sampleEvent("D1", "P2", "ok");
    EXPECT_TRUE(ledger->append(second)) << ledger->error();
    EXPECT_EQ(second.number, 2);
    ASSERT_TRUE(server.restart()) << server.error();
    EXPECT_TRUE(verifyChain(*ledger).intact) << ledger->error();
}

} // namespace
