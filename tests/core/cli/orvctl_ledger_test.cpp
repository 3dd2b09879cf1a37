// orvctl and the ledger in a SQLite file: every outcome of a command that works on a camera is one
// event (and no secret is in it), a ledger that cannot be reached stops a command before anything
// is sent, and the ledger actions read back who held which camera and whether the chain is whole.
#include "ledger/ledger.h"
#include "orv_version.h"
#include "orvctl/ledger_commands.h"
#include "tests/core/cli/orvctl_fixture.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <streambuf>
#include <tuple>
#include <utility>

namespace orv::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::uint16_t kGetUsers = 782, kGetConfig = 896, kSetConfig = 897;

constexpr const char* kSetup = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
    <wifi ssid="Unit Wifi" password="wifi-secret"/>
    <device deviceid="" policeid="SETUP" policename="Setup" companyid="U0" companyname="Unit"/>
</root>
)";

std::string text(const std::filesystem::path& path)
{
    const std::u8string u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

// Every byte SQLite keeps of the file: the database and its write-ahead log.
std::string ledgerBytes(const std::filesystem::path& file)
{
    return readFile(file) + readFile(file.string() + "-wal");
}

// Standard input that runs `beforeRead` when it is first read. orvctl reads the password once it
// has planned from the setup file, and before it records anything.
class InputThatActsFirst : public std::streambuf
{
public:
    InputThatActsFirst(std::string text, std::function<void()> beforeRead)
        : text_(std::move(text))
        , beforeRead_(std::move(beforeRead))
    {
    }

protected:
    int_type underflow() override
    {
        if (beforeRead_) {
            std::exchange(beforeRead_, nullptr)();
            setg(text_.data(), text_.data(), text_.data() + text_.size());
        }
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    std::string text_;
    std::function<void()> beforeRead_;
};

bool sentSetConfig(const LoopbackCamera& camera)
{
    const auto frames = camera->receivedFrames();
    return std::any_of(frames.begin(), frames.end(),
                       [](const camsim::ReceivedFrame& f) { return f.command == kSetConfig; });
}

using OrvctlLedger = OrvctlTest;

TEST_F(OrvctlLedger, OneCameraCommandsRecordOneEventEachWithoutASecret)
{
    const std::filesystem::path file = ledger::defaultLedgerFile();
#ifndef _WIN32
    EXPECT_EQ(file, folder / "data" / "OrvCamera" / "orv_ledger.db") << "the test's own folder";
#endif
    ASSERT_EQ(run({"timesync"}).code, 0) << "the ledger is made where it is missing";
    const std::int64_t before = eventsIn(text(file)).back().number;

    struct Row
    {
        std::vector<std::string> args;
        std::string input;
        int code;
    };
    const Row rows[] = {
        {{"set", "wifi", "ssid=Unit 7", "wifiPassword=-"}, "Wifi-Secret-77\n", 0},
        {{"set", "device", "officerid=P9", "companyName=Port Unit"}, "", 0},
        {{"timesync"}, "", 0},
        {{"uidentify", "on"}, "", 0},
        {{"factory", "--yes"}, "", 0},
        {{"--user", "nobody", "format", "--yes"}, "", 3},
        {{"--password-stdin", "passwd", "-"}, "wrenq\nNew-Secret-9\n", 0},
    };
    std::vector<std::uint16_t> deviceSet;
    for (const Row& row : rows) {
        std::vector<std::string> args{"--ip", camera.address, "--timeout-ms", kTestTimeoutMs};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(args[4] + " " + args.back());
        camera->clearReceivedFrames();
        const OrvctlRun r = runOrvctlWith(args, row.input);
        EXPECT_EQ(r.code, row.code) << r.err;
        if (args.back() == "companyName=Port Unit") {
            deviceSet = commands();
        }
    }
    EXPECT_EQ(deviceSet, (std::vector<std::uint16_t>{kGetUsers, kGetConfig, kSetConfig}))
        << "no frame more for the ledger";

    const std::vector<ledger::Event> all = eventsIn(text(file));
    const std::vector<ledger::Event> events(
        std::find_if(all.begin(), all.end(), [&](const ledger::Event& e) { return e.number > before; }), all.end());
    ASSERT_EQ(events.size(), std::size(rows));
    const char* kinds[] = {"set", "set", "timesync", "uidentify", "factory", "format", "passwd"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ledger::Event& e = events[i];
        SCOPED_TRACE(e.kind);
        EXPECT_EQ(e.kind, kinds[i]);
        EXPECT_EQ(e.tool, "orvctl");
        EXPECT_EQ(e.toolVersion, kProgramVersion);
        EXPECT_EQ(e.where, camera.address);
        EXPECT_FALSE(e.station.empty() || e.operatorName.empty());
        if (i != 5) {
            EXPECT_EQ(e.result, "ok");
        }
    }
    // Only the group's name of a Wi-Fi set; the device set read the camera's identity anyway.
    EXPECT_EQ(events[0].groups, "wifi");
    EXPECT_EQ(events[0].deviceId, "") << "a wifi set reads no device record";
    EXPECT_EQ(events[1].groups, "device");
    EXPECT_EQ(events[1].deviceId, "ORV202600001");
    EXPECT_EQ(events[1].officerBefore, "PC4471");
    EXPECT_EQ(events[1].officerAfter, "P9");
    EXPECT_EQ(events[1].unitBefore, "Harbour District Patrol");
    EXPECT_EQ(events[1].unitAfter, "Port Unit");
    EXPECT_TRUE(events[2].clockOffsetSeconds) << "timesync measured the clock it replaced";
    EXPECT_EQ(events[3].groups, "uidentify");
    EXPECT_THAT(events[5].result, StartsWith("failed: login: the camera refuses user nobody"));

    const std::string bytes = ledgerBytes(file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_THAT(bytes, HasSubstr("Port Unit")) << "the search below looks at the right bytes";
    for (const char* secret : {"Wifi-Secret-77", "New-Secret-9", "wrenq"}) {
        EXPECT_THAT(bytes, Not(HasSubstr(secret)));
    }
}

// Two cameras, CAM-1 and CAM-2, side by side; provision --all and check over both.
class OrvctlLedgerFleet : public OrvctlTest
{
protected:
    void SetUp() override
    {
        OrvctlTest::SetUp();
        second = startCameraOnLoopback();
        ASSERT_TRUE(second);
        for (const auto& [c, id] : {std::pair{&camera, u"CAM-1"}, std::pair{&second, u"CAM-2"}}) {
            std::vector<std::uint8_t> device = (*c)->configRecord(ConfigType::Device);
            putText(device, DeviceRecord::deviceId, id);
            (*c)->setConfigRecord(ConfigType::Device, device);
        }
        writeFile(folder / "setup.xml", kSetup);
        location = text(folder / "ledger.db");
    }

    // orvctl --ledger <the test's file> ARGS over both cameras
    OrvctlRun fleet(std::vector<std::string> args, const std::string& ledgerLocation = {})
    {
        std::vector<std::string> all{"--timeout-ms", kTestTimeoutMs,
                                     "--poll-ms",    "20",
                                     "--address",    camera.address,
                                     "--address",    second.address,
                                     "--ledger",     ledgerLocation.empty() ? location : ledgerLocation};
        all.insert(all.end(), args.begin(), args.end());
        return runOrvctlWith(all);
    }

    OrvctlRun ledgerAction(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--ledger", location, "ledger"});
        return runOrvctlWith(args);
    }

    // One provision --all of both cameras, each given its officer.
    void provisionWith(const std::string& officer1, const std::string& officer2)
    {
        const std::string header = "device_id,police_id,police_name,company_id,company_name\n";
        writeFile(folder / "roster.csv", header + "CAM-1," + officer1 + ",One,U1,Unit " + officer1 + "\nCAM-2," +
                                             officer2 + ",Two,U2,Unit " + officer2 + "\n");
        const OrvctlRun r = fleet({"provision", path("setup.xml"), "--all", "--roster", path("roster.csv"),
                                   "--inventory", path("inv.csv"), "--count", "2"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
    }

    std::string path(const char* name) const { return text(folder / name); }

    LoopbackCamera second;
    std::string location;
};

TEST_F(OrvctlLedgerFleet, ProvisionAllRecordsEachCameraWithItsOfficerBeforeAndAfter)
{
    ASSERT_NO_FATAL_FAILURE(provisionWith("P1", "P2"));
    const std::vector<ledger::Event> events = eventsIn(location);
    ASSERT_EQ(events.size(), 2u);
    std::map<std::string, ledger::Event> byDevice;
    for (const ledger::Event& e : events) {
        byDevice[e.deviceId] = e;
    }
    const std::string sha = ledger::sha256Hex(readFile(folder / "setup.xml"));
    for (const auto& [id, officer, where] :
         {std::tuple{"CAM-1", "P1", camera.address}, std::tuple{"CAM-2", "P2", second.address}}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(byDevice.contains(id));
        const ledger::Event& e = byDevice[id];
        EXPECT_EQ(e.kind, "provision");
        EXPECT_EQ(e.tool, "orvctl");
        EXPECT_EQ(e.where, where);
        EXPECT_EQ(e.officerBefore, "PC4471");
        EXPECT_EQ(e.officerAfter, officer);
        EXPECT_EQ(e.unitBefore, "Harbour District Patrol");
        EXPECT_EQ(e.unitAfter, "Unit " + std::string(officer));
        EXPECT_EQ(e.setupName, "setup.xml");
        EXPECT_EQ(e.setupSha256, sha);
        EXPECT_EQ(e.groups, "wifi, device");
        EXPECT_EQ(e.result, "ok");
        EXPECT_TRUE(e.clockOffsetSeconds);
    }
    // The JSON progress names each camera's event.
    const OrvctlRun check = fleet({"--json", "check", path("setup.xml"), "--all", "--count", "2"});
    EXPECT_EQ(check.code, 5) << "the setup's officer is not the roster's" << check.err;
    EXPECT_THAT(check.out, HasSubstr("\"ledgerEvent\":3"));
    EXPECT_EQ(eventsIn(location).back().kind, "check");
    EXPECT_EQ(eventsIn(location).back().result, "check: differs");

    const OrvctlRun verify = ledgerAction({"verify"});
    EXPECT_EQ(verify.code, 0) << verify.err;
    EXPECT_THAT(verify.out, StartsWith("intact: 4 events, head 4 "));
    const OrvctlRun head = ledgerAction({"head"});
    EXPECT_EQ(head.code, 0);
    EXPECT_EQ(head.out, "4 " + eventsIn(location).back().hash + "\n");
    const OrvctlRun json = ledgerAction({"head", "--json"});
    EXPECT_EQ(json.out, "{\"number\":4,\"hash\":\"" + eventsIn(location).back().hash + "\"}\n");

    const OrvctlRun cameras = ledgerAction({"cameras"});
    EXPECT_EQ(cameras.code, 0);
    EXPECT_THAT(cameras.out, HasSubstr("CAM-1  officer P1 (Unit P1)  last check "));
    EXPECT_THAT(cameras.out, HasSubstr(" at " + second.address + ": check: differs"));
    const OrvctlRun exported = ledgerAction({"export", path("events.csv")});
    EXPECT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.out, "exported 4 events to " + path("events.csv") + "\n");
    const std::string csv = readFile(folder / "events.csv");
    EXPECT_THAT(csv, StartsWith("\xEF\xBB\xBFnumber,time_utc,"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
}

TEST_F(OrvctlLedgerFleet, EachEventNamesTheSetupThatWasAppliedThoughTheFileChangedMeanwhile)
{
    std::string replacement = kSetup;
    replacement.replace(replacement.find("policeid=\"SETUP\""), 16, "policeid=\"OTHER\"");
    const std::vector<std::vector<std::string>> commands = {
        {"--ip", camera.address, "apply", path("setup.xml")},
        {"--ip", camera.address, "--poll-ms", "20", "provision", path("setup.xml"), "--inventory", path("loop.csv"),
         "--count", "1"},
        {"--ip", camera.address, "check", path("setup.xml")},
        {"--address", camera.address, "--address", second.address, "--poll-ms", "20", "provision", path("setup.xml"),
         "--all", "--inventory", path("all.csv"), "--count", "2"},
    };
    std::size_t recorded = 0;
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(std::accumulate(args.begin(), args.end(), std::string(),
                                     [](const std::string& line, const std::string& arg) { return line + " " + arg; }));
        writeFile(folder / "setup.xml", kSetup);
        args.insert(args.begin(), {"--timeout-ms", kTestTimeoutMs, "--ledger", location, "--password-stdin"});
        InputThatActsFirst input("wrenq\n", [&] { writeFile(folder / "setup.xml", replacement); });
        std::istream in(&input);
        std::ostringstream out;
        std::ostringstream err;
        cli::CliContext context(in, out, err);
        EXPECT_EQ(cli::runOrvctl(args, context), 0) << out.str() << err.str();
        ASSERT_EQ(readFile(folder / "setup.xml"), replacement) << "the file changed while orvctl ran";

        const std::vector<ledger::Event> events = eventsIn(location);
        ASSERT_GT(events.size(), recorded);
        for (std::size_t i = recorded; i < events.size(); ++i) {
            EXPECT_EQ(events[i].setupName, "setup.xml");
            EXPECT_EQ(events[i].setupSha256, ledger::sha256Hex(kSetup)) << "event " << events[i].number;
        }
        recorded = events.size();
    }
    EXPECT_EQ(camera->config<DeviceRecord>().text(DeviceRecord::policeId), u"SETUP");
    EXPECT_EQ(second->config<DeviceRecord>().text(DeviceRecord::policeId), u"SETUP");
}

TEST_F(OrvctlLedgerFleet, ALedgerThatCannotBeReachedStopsEveryCommandBeforeAnythingIsSent)
{
    writeFile(folder / "plain", "a file, not a folder");
    writeFile(folder / "roster.csv", "device_id,police_id,police_name,company_id,company_name\nCAM-1,P1,One,U1,U\n");
    const std::vector<std::vector<std::string>> commands = {
        {"set", "wifi", "ssid=x"},
        {"passwd", "-"},
        {"timesync"},
        {"factory", "--yes"},
        {"uidentify", "on"},
        {"apply", path("setup.xml")},
        {"provision", path("setup.xml"), "--inventory", path("loop.csv"), "--count", "1"},
        {"provision", path("setup.xml"), "--all", "--roster", path("roster.csv"), "--inventory", path("all.csv")},
        {"check", path("setup.xml"), "--all", "--count", "2"},
        {"check", path("setup.xml")},
    };
    const std::string locations[] = {path("plain") + "/ledger.db", "postgresql://x@127.0.0.1:1/none",
                                     "postgresql://x:Db-Secret-3@127.0.0.1:1/none"};
    for (const std::string& where : locations) {
        for (std::vector<std::string> args : commands) {
            SCOPED_TRACE(where + ": " + args[0]);
            const bool all = std::find(args.begin(), args.end(), "--all") != args.end();
            args.insert(args.begin(), {"--timeout-ms", kTestTimeoutMs, "--poll-ms", "20", "--ledger", where});
            if (all) {
                args.insert(args.end(), {"--address", camera.address, "--address", second.address});
            } else {
                args.insert(args.end(), {"--ip", camera.address});
            }
            const OrvctlRun r = runOrvctlWith(args, "new-password\n");
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_THAT(r.err, StartsWith("orvctl: ledger "));
            EXPECT_THAT(r.err, HasSubstr(args[6] == "check" ? "; nothing was checked\n" : "; nothing was sent\n"));
            EXPECT_THAT(r.out + r.err, Not(HasSubstr("Db-Secret-3")));
        }
    }
    EXPECT_EQ(camera->connectionCount(), 0);
    EXPECT_EQ(second->connectionCount(), 0);
    EXPECT_FALSE(sentSetConfig(camera) || sentSetConfig(second));
}

TEST_F(OrvctlLedgerFleet, WhoAndHistoryFollowEachCameraFromOfficerToOfficer)
{
    ASSERT_NO_FATAL_FAILURE(provisionWith("A", "B"));
    ASSERT_NO_FATAL_FAILURE(provisionWith("B", "A"));
    ASSERT_NO_FATAL_FAILURE(provisionWith("A", "B"));
    std::vector<ledger::Event> cam1;
    for (const ledger::Event& e : eventsIn(location)) {
        if (e.deviceId == "CAM-1") {
            cam1.push_back(e);
        }
    }
    ASSERT_EQ(cam1.size(), 3u);
    // The events' own times: each opens an interval that lasts until the next.
    const char* officers[] = {"A", "B", "A"};
    for (std::size_t i = 0; i < cam1.size(); ++i) {
        SCOPED_TRACE(cam1[i].timeUtc);
        const OrvctlRun who = ledgerAction({"who", "CAM-1", "--at", cam1[i].timeUtc});
        EXPECT_EQ(who.code, 0) << who.err;
        const std::string until = i + 1 < cam1.size() ? ledger::localTimeText(cam1[i + 1].timeUtc) : "now";
        EXPECT_EQ(who.out, std::string(officers[i]) + "  unit Unit " + officers[i] + "  from " +
                               ledger::localTimeText(cam1[i].timeUtc) + " until " + until + "\n");
    }
    const OrvctlRun json = ledgerAction({"--json", "who", "CAM-1", "--at", cam1[1].timeUtc});
    EXPECT_THAT(json.out, HasSubstr("\"officer\":\"B\",\"assignment\":{\"deviceId\":\"CAM-1\""));

    // Before the first event nobody is recorded: exit 1, and with --json an object saying so.
    const OrvctlRun before = ledgerAction({"who", "CAM-1", "--at", "2000-01-01 00:00"});
    EXPECT_EQ(before.code, 1);
    EXPECT_EQ(before.out, "");
    EXPECT_EQ(before.err, "orvctl: no officer recorded for CAM-1 at 2000-01-01 00:00\n");
    EXPECT_THAT(ledgerAction({"--json", "who", "CAM-9", "--at", cam1[0].timeUtc}).out, HasSubstr("\"officer\":null}"));
    EXPECT_EQ(ledgerAction({"who", "CAM-1", "--at", "yesterday"}).code, 2) << "a time that is no time";

    // Officer A held both cameras, each for a while.
    const OrvctlRun history = ledgerAction({"history", "--officer", "A"});
    EXPECT_EQ(history.code, 0) << history.err;
    const std::string held = history.out.substr(history.out.find("officer A held:\n"));
    EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), 4) << held;
    EXPECT_THAT(held, HasSubstr("\n  CAM-1  from " + ledger::localTimeText(cam1[0].timeUtc) + " until " +
                                ledger::localTimeText(cam1[1].timeUtc) + "  unit Unit A\n"));
    EXPECT_THAT(held, HasSubstr("\n  CAM-1  from " + ledger::localTimeText(cam1[2].timeUtc) + " until now"));
    EXPECT_THAT(held, HasSubstr("\n  CAM-2  from "));
    // Every event in which A was the officer before or after, one line each, oldest first.
    EXPECT_THAT(history.out, StartsWith("#" + std::to_string(cam1[0].number) + "  " +
                                        ledger::localTimeText(cam1[0].timeUtc) + "  provision  CAM-1  PC4471 -> A  ok  "));
    EXPECT_THAT(history.out, HasSubstr("  CAM-1  A -> B  ok  "));
    EXPECT_THAT(history.out, Not(HasSubstr("  CAM-2  PC4471 -> B  "))) << "not A's";

    // --since narrows the events and the intervals to those that reach it.
    const OrvctlRun since = ledgerAction({"history", "--device", "CAM-1", "--since", cam1[1].timeUtc});
    EXPECT_EQ(since.code, 0);
    EXPECT_EQ(std::count(since.out.begin(), since.out.end(), '#'), 2) << since.out;
    EXPECT_THAT(since.out, HasSubstr("camera CAM-1 was held by:\n  B  from " + ledger::localTimeText(cam1[1].timeUtc) +
                                     " until " + ledger::localTimeText(cam1[2].timeUtc) + "  unit Unit B\n  A  from "));
}

// Every form of the history ends its last line, so that a shell prompt or the next command's
// output does not run on after it.
TEST_F(OrvctlLedgerFleet, HistoryEndsItsLastLine)
{
    ASSERT_NO_FATAL_FAILURE(provisionWith("A", "B"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"history", "--device", "CAM-1"}, std::vector<std::string>{"history", "--officer", "A"},
          std::vector<std::string>{"history", "--device", "CAM-9"}, std::vector<std::string>{"history", "--officer", "Z"},
          std::vector<std::string>{"--json", "history", "--device", "CAM-1"}}) {
        const OrvctlRun r = ledgerAction(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_THAT(r.out, EndsWith("\n")) << args[2];
    }
}

TEST_F(OrvctlLedgerFleet, VerifyNamesTheFirstEventEditedBehindTheLedgersBack)
{
    ASSERT_NO_FATAL_FAILURE(provisionWith("A", "B"));
    ASSERT_NO_FATAL_FAILURE(provisionWith("B", "A"));
    ASSERT_EQ(ledgerAction({"verify"}).code, 0);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc =
        sqlite3_exec(db, "UPDATE events SET officer_after = 'X' WHERE number = 3", nullptr, nullptr, &message);
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);

    const OrvctlRun broken = ledgerAction({"verify"});
    EXPECT_EQ(broken.code, 5);
    EXPECT_THAT(broken.out, StartsWith("broken at event 3: event 3 was altered"));
    EXPECT_THAT(broken.err, HasSubstr(": broken at event 3\n"));
    const OrvctlRun json = ledgerAction({"verify", "--json"});
    EXPECT_EQ(json.code, 5);
    EXPECT_THAT(json.out, HasSubstr("\"intact\":false,\"eventsChecked\":3,\"firstBroken\":3,"));
}

TEST(OrvctlLedgerActions, ReadingNeverCreatesALedgerAndBadTimesAreUsageErrors)
{
    ScratchFolder folder;
    const std::string missing = text(folder / "typo.db");
    const OrvctlRun head = runOrvctlWith({"ledger", "head", "--ledger", missing});
    EXPECT_EQ(head.code, 1);
    EXPECT_EQ(head.err,
              "orvctl: ledger " + missing + ": there is no ledger file there (nothing has been recorded in it)\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "typo.db"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ledger", "who", "CAM-1", "--at", "2026-13-01"},
          std::vector<std::string>{"ledger", "history", "--officer", "A", "--since", "soon"},
          std::vector<std::string>{"ledger", "history", "--officer", "A", "--since", "2026-03-05", "--until",
                                   "2026-03-01"}}) {
        const OrvctlRun r = runOrvctlWith(args);
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_THAT(r.err, StartsWith("orvctl: ledger "));
    }
}

TEST(OrvctlLedgerActions, ADateAloneUntilTakesInThatWholeDay)
{
    ScratchFolder folder;
    const std::string location = text(folder / "ledger.db");
    std::string error;
    const std::unique_ptr<ledger::Ledger> opened = ledger::openLedger(location, error);
    ASSERT_TRUE(opened) << error;
    // In this computer's zone, in which a date alone is read too.
    for (const char* local :
         {"2026-03-05 00:00:00.000", "2026-03-05 12:00", "2026-03-05 23:59:59.999", "2026-03-06 00:00:00.000"}) {
        ledger::Event event;
        event.timeUtc = ledger::parseUserTime(local).value_or("");
        event.kind = "provision";
        event.deviceId = "CAM-1";
        event.officerAfter = "A";
        event.result = "ok";
        ASSERT_TRUE(opened->append(event)) << opened->error();
    }
    for (const std::vector<std::string>& bounds :
         {std::vector<std::string>{"--since", "2026-03-05", "--until", "2026-03-05"},
          std::vector<std::string>{"--until", "2026-03-05"}}) {
        std::vector<std::string> args{"--ledger", location, "ledger", "history", "--device", "CAM-1"};
        args.insert(args.end(), bounds.begin(), bounds.end());
        SCOPED_TRACE(bounds.front());
        const OrvctlRun r = runOrvctlWith(args);
        EXPECT_EQ(r.code, 0) << r.err;
        for (const char* event : {"#1  ", "\n#2  ", "\n#3  "}) {
            EXPECT_THAT(r.out, HasSubstr(event));
        }
        EXPECT_THAT(r.out, Not(HasSubstr("#4  "))) << "the next day's first moment";
    }
    const OrvctlRun next = runOrvctlWith({"--ledger", location, "ledger", "history", "--device", "CAM-1", "--since",
                                          "2026-03-06", "--until", "2026-03-06"});
    EXPECT_THAT(next.out, StartsWith("#4  "));
    EXPECT_THAT(next.out, Not(HasSubstr("#3  ")));
}

} // namespace
} // namespace orv::test
