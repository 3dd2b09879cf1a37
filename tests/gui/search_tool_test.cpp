// The search tool's window with simulated cameras at addresses of their own on loopback (the
// address list that stands in for the interfaces): the list fills as the cameras answer, one
// press configures them all with their officers from the roster, every outcome is shown and
// recorded, a roster with a fault sends nothing, a camera that goes is shown as gone, a press
// while cameras are still being identified never gives a camera two connections, Check writes
// nothing, Retry failed takes the failed cameras only, twins are flagged, closing never waits
// for a camera, and every outcome goes to the ledger (naming the setup bytes that were applied),
// whose answers the rows and the History window show; a ledger location that holds a password is
// refused before anything keeps it.

#include "dialogkit/file_dialog.h"
#include "ledger/ledger.h"
#include "link/local_clock.h"
#include "link/records.h"
#include "persist/ledger_location.h"
#include "persist/setup_document.h"
#include "provision/inventory.h"
#include "searchtool/ledger_history_dlg.h"
#include "searchtool/search_tool_dlg.h"
#include "search_tool_fleet.h"
#include "support/console_fixture.h"
#include "tools/camsim/simulated_camera.h"

#include <QAbstractButton>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <numeric>

using namespace orv;
using namespace orv::search;
using namespace orv::testing;
using namespace std::chrono_literals;

namespace {

// Loopback addresses of this test's own; the port is the camera port, as on real adapters.
constexpr int kFirstHost = 71;

// Each test's own ledger file.
QString testLedger;

// Cameras that serve one connection refuse a second while one is open, as some real ones do.
struct Fleet : SearchToolFleet
{
    Fleet() : SearchToolFleet("127.0.83.", kFirstHost) {}
};

// True once every camera of the fleet shows the state (ready, by default).
bool allReady(CSearchToolDlg& dialog, const Fleet& fleet, const QString& state = QStringLiteral("ready"))
{
    for (const std::string& where : fleet.addresses) {
        if (!QTest::qWaitFor([&] { return cell(dialog, where, ColumnState) == state; }, 10000)) {
            return false;
        }
    }
    return true;
}

bool noCameraHeldTwoConnections(const Fleet& fleet)
{
    return std::all_of(fleet.cameras.begin(), fleet.cameras.end(),
                       [](const auto& camera) { return camera->mostConnectionsHeld() <= 1; });
}

} // namespace

class SearchToolTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        enterSeamTestMode();
        MessageBox::instance().reset();
        QVERIFY(folder_.isValid());
        setupFile_ = folder_.filePath(QStringLiteral("unit.xml"));
        QVERIFY(saveUnitSetup(setupFile_));
        rosterFile_ = folder_.filePath(QStringLiteral("roster.csv"));
        inventoryFile_ =
            folder_.filePath(QStringLiteral("inventory-%1.csv").arg(QLatin1String(QTest::currentTestFunction())));
        testLedger = folder_.filePath(QStringLiteral("ledger-%1.db").arg(QLatin1String(QTest::currentTestFunction())));
        // Nothing of a test reaches the user's own data folder.
        qputenv("XDG_DATA_HOME", folder_.path().toUtf8());
    }
    void cleanup() { leaveSeamTestMode(); }

private:
    // The window on the fleet, every camera ready, and this test's setup file and inventory chosen.
    bool openReady(CSearchToolDlg& dialog, const Fleet& fleet)
    {
        if (!dialog.Create() || !allReady(dialog, fleet)) {
            return false;
        }
        dialog.setDlgItemText(sid::kSetupFile, setupFile_);
        dialog.setDlgItemText(sid::kInventoryFile, inventoryFile_);
        return true;
    }

private slots:

    void onePressConfiguresEveryCameraWithItsOfficer()
    {
        Fleet fleet;
        if (!fleet.start(3)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        writeFile(rosterFile_, "police_id,device_id,police_name,company_id,company_name\r\n"
                               "PA,CAM-1,Officer A,U1,Unit One\r\n"
                               "PB,CAM-2,\"Officer, B\",U1,Unit One\r\n");
        // One clock for this computer and the simulated cameras; the first camera's runs ahead.
        setLocalClock([] { return LocalDateTime{2026, 3, 5, 14, 7, 9}; });
        const auto clockAgain = qScopeGuard([] { setLocalClock({}); });
        TimeRecord ahead = fleet.cameras[0]->timeRecord();
        ahead.setNumber(TimeRecord::minute, 14);
        fleet.cameras[0]->setTimeRecord(ahead);
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnDeviceId), QStringLiteral("CAM-1"));
        QCOMPARE(cell(dialog, fleet.addresses[2], ColumnOfficerId), QStringLiteral("OLD-3"));
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnClock), QStringLiteral("+420 s"));

        dialog.setDlgItemText(sid::kRosterFile, rosterFile_);
        click(dialog, sid::kApplyAll);
        QVERIFY(dialog.running());
        QVERIFY(!dialog.GetDlgItem(sid::kApplyAll)->isEnabled());
        QVERIFY(dialog.GetDlgItem(sid::kStop)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);

        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnResult), QStringLiteral("ok"));
        QCOMPARE(cell(dialog, fleet.addresses[1], ColumnResult), QStringLiteral("ok"));
        QCOMPARE(cell(dialog, fleet.addresses[2], ColumnResult), QStringLiteral("not on the roster"));
        QCOMPARE(cell(dialog, fleet.addresses[1], ColumnOfficerId), QStringLiteral("PB"));
        QCOMPARE(cell(dialog, fleet.addresses[1], ColumnOfficerName), QStringLiteral("Officer, B"));
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnState), QStringLiteral("done"));
        // Then the row shows what the camera holds now, read again once it was handed back: the
        // setup's time set its clock.
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, fleet.addresses[0], ColumnClock), QStringLiteral("0 s"), 10000);

        QCOMPARE(fleet.cameras[0]->config<DeviceRecord>().text(DeviceRecord::policeId), u"PA");
        QCOMPARE(fleet.cameras[1]->config<DeviceRecord>().text(DeviceRecord::policeName), u"Officer, B");
        QCOMPARE(fleet.cameras[1]->config<WifiRecord>().text(WifiRecord::ssid), u"Unit Wifi");
        // Not on the roster, and the choice was to leave such cameras alone.
        QCOMPARE(fleet.cameras[2]->config<DeviceRecord>().text(DeviceRecord::policeId), u"OLD-3");
        QVERIFY(fleet.cameras[2]->config<WifiRecord>().text(WifiRecord::ssid) != u"Unit Wifi");

        QFile inventory(inventoryFile_);
        QVERIFY(inventory.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = inventory.readAll().split('\n');
        QCOMPARE(lines.size(), 5); // header, three rows, nothing after the last line end
        QCOMPARE(lines[0] + '\n', QByteArray(provision::kFleetInventoryHeader.data()));
        int recorded = 0;
        for (const std::string& where : fleet.addresses) {
            for (const QByteArray& line : lines) {
                recorded += line.contains("," + QByteArray::fromStdString(where) + ",") ? 1 : 0;
            }
        }
        QCOMPARE(recorded, 3);
        QVERIFY(MessageBox::instance().prompts().isEmpty());
    }

    void aRosterWithAFaultSendsNothing()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        writeFile(rosterFile_, "device_id,police_id,police_name,company_id,company_name\r\n"
                               "CAM-1,PA,A,U1,Unit\r\nCAM-1,PB,B,U1,Unit\r\n");
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        for (const auto& camera : fleet.cameras) {
            camera->clearReceivedFrames();
        }
        dialog.setDlgItemText(sid::kRosterFile, rosterFile_);
        MessageBox::instance().setNextAnswer(QMessageBox::Ok);
        click(dialog, sid::kApplyAll);
        QVERIFY(!dialog.running());
        QCOMPARE(MessageBox::instance().prompts().size(), 1);
        const QString said = MessageBox::instance().prompts().last().text;
        QVERIFY2(said.contains(QStringLiteral("line 3")) && said.contains(QStringLiteral("nothing was sent")),
                 qPrintable(said));
        QVERIFY(!QFile::exists(inventoryFile_));
        for (const auto& camera : fleet.cameras) {
            QCOMPARE(setConfigFrames(*camera), std::size_t(0));
        }
    }

    void aCameraThatGoesIsShownGoneAndComesBack()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(dialog.Create());
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, fleet.addresses[1], ColumnState), QStringLiteral("ready"), 10000);
        fleet.cameras[1]->stop();
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, fleet.addresses[1], ColumnState), QStringLiteral("gone"), 10000);
        QVERIFY(dialog.rowOf(QString::fromStdString(fleet.addresses[1]))->isDisabled());
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnState), QStringLiteral("ready"));
        QVERIFY(fleet.cameras[1]->start());
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, fleet.addresses[1], ColumnState), QStringLiteral("ready"), 10000);
        QCOMPARE(cell(dialog, fleet.addresses[1], ColumnDeviceId), QStringLiteral("CAM-2"));
    }

    void applyToSelectedSendsToTheSelectedOnly()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        // Without a selection: said, nothing starts.
        MessageBox::instance().setNextAnswer(QMessageBox::Ok);
        click(dialog, sid::kApplySelected);
        QVERIFY(!dialog.running());
        QCOMPARE(MessageBox::instance().prompts().size(), 1);

        dialog.rowOf(QString::fromStdString(fleet.addresses[1]))->setSelected(true);
        click(dialog, sid::kApplySelected);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QCOMPARE(cell(dialog, fleet.addresses[1], ColumnResult), QStringLiteral("ok"));
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnResult), QString());
        QCOMPARE(fleet.cameras[1]->config<WifiRecord>().text(WifiRecord::ssid), u"Unit Wifi");
        QCOMPARE(setConfigFrames(*fleet.cameras[0]), std::size_t(0));
    }

    void stopLetsTheCamerasFinishTheirStepAndSendsNothingMore()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        for (const auto& camera : fleet.cameras) {
            camera->setReplyDelay(150ms); // slow enough to be stopped in the middle
        }
        click(dialog, sid::kApplyAll);
        QTRY_VERIFY_WITH_TIMEOUT(cell(dialog, fleet.addresses[0], ColumnState).startsWith(QStringLiteral("sending")),
                                 10000);
        click(dialog, sid::kStop);
        QVERIFY(!dialog.GetDlgItem(sid::kStop)->isEnabled());
        QCOMPARE(dialog.dlgItemText(sid::kStatus),
                 QStringLiteral("Stopping: each camera finishes its current step ..."));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        std::vector<std::size_t> sent;
        for (const auto& camera : fleet.cameras) {
            sent.push_back(setConfigFrames(*camera));
        }
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnResult), QStringLiteral("stopped"));
        QTest::qWait(500); // nothing more reaches the cameras once the run is over
        for (std::size_t i = 0; i < fleet.cameras.size(); ++i) {
            QCOMPARE(setConfigFrames(*fleet.cameras[i]), sent[i]);
            // The device group comes late in the setup: stopped early, no camera got that far.
            QCOMPARE(fleet.cameras[i]->config<DeviceRecord>().text(DeviceRecord::policeId),
                     u"OLD-" + QString::number(i + 1).toStdU16String());
        }
        QVERIFY(dialog.GetDlgItem(sid::kApplyAll)->isEnabled());
    }

    void applyWhileCamerasAreStillBeingIdentifiedNeverGivesACameraTwoConnections()
    {
        Fleet fleet;
        if (!fleet.start(8, true)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        for (const auto& camera : fleet.cameras) {
            camera->setReplyDelay(3ms); // identification takes a while: the press lands inside it
        }
        SearchToolOptions options = fleet.options(testLedger);
        options.poll = 20ms;
        CSearchToolDlg dialog(options);
        QVERIFY(dialog.Create());
        dialog.setDlgItemText(sid::kSetupFile, setupFile_);
        dialog.setDlgItemText(sid::kInventoryFile, inventoryFile_);
        for (int press = 0; press < 20; ++press) {
            // Every camera present, none of them necessarily identified yet; after the first run
            // the watch is reading each camera again just as it is handed back.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::all_of(fleet.addresses.begin(), fleet.addresses.end(), [&](const std::string& where) {
                        const QString state = cell(dialog, where, ColumnState);
                        return state == QStringLiteral("found") || state == QStringLiteral("ready") ||
                               state == QStringLiteral("done") || state == QStringLiteral("reading the device id");
                    });
                },
                10000));
            click(dialog, sid::kApplyAll);
            QVERIFY(dialog.running());
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
            for (const std::string& where : fleet.addresses) {
                QCOMPARE(cell(dialog, where, ColumnResult), QStringLiteral("ok"));
            }
        }
        QVERIFY(noCameraHeldTwoConnections(fleet));
        QVERIFY(dialog.dlgItemText(sid::kStatus).startsWith(QStringLiteral("8 cameras: 8 ok, 0 differ, 0 failed, 0 at work")));
    }

    void applyAllWhenEnoughAreReadyNeverGivesACameraTwoConnections()
    {
        Fleet fleet;
        if (!fleet.start(8, true)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        for (int round = 0; round < 20; ++round) {
            SearchToolOptions options = fleet.options(testLedger);
            options.poll = 20ms;
            options.applyAllWhen = 8;
            options.closeWhenDone = true;
            options.setupFile = setupFile_;
            options.inventoryFile = inventoryFile_;
            CSearchToolDlg dialog(options);
            dialog.DoModal();
            QCOMPARE(dialog.exitCode(), 0);
        }
        QVERIFY(noCameraHeldTwoConnections(fleet));
        QFile inventory(inventoryFile_);
        QVERIFY(inventory.open(QIODevice::ReadOnly));
        QCOMPARE(inventory.readAll().count(",ok,"), 160);
    }

    // Without a roster an unattended run takes each camera in as soon as it is ready: a neighbour
    // that never answers (the look waits a minute for it) holds up no other.
    void anUnattendedRunDoesNotWaitForACameraThatNeverAnswers()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        fleet.cameras[1]->stayQuiet(true);
        SearchToolOptions options = fleet.options(testLedger);
        options.poll = 20ms;
        options.timeout = 60000ms;
        options.applyAllWhen = 1;
        options.setupFile = setupFile_;
        options.inventoryFile = inventoryFile_;
        CSearchToolDlg dialog(options);
        // Pulled out before the window goes, whatever is found: its look then ends at once.
        const auto pulledOut = qScopeGuard([&] { fleet.cameras[1]->stop(); });
        QVERIFY(dialog.Create());
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, fleet.addresses[0], ColumnResult), QStringLiteral("ok"), 20000);
    }

    void closingReturnsBeforeACameraBeingReadIsReleased()
    {
        Fleet fleet;
        if (!fleet.start(1)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        camsim::SimulatedCamera& camera = *fleet.cameras[0];
        camera.stayQuiet(true); // takes the login request and says nothing
        SearchToolOptions options = fleet.options(testLedger);
        options.timeout = 60000ms; // the watch would wait that long for the account table
        bool windowGone = false;
        int heldWhenTheLoopReturned = -1;
        {
            CSearchToolDlg dialog(options);
            QVERIFY(dialog.Create());
            dialog.show();
            QVERIFY(camera.waitForFrames(1, 10s));                   // the watch's login is out and waiting
            QTimer::singleShot(0, &dialog, [&] { dialog.close(); }); // as the console's Batch asks it
            dialog.exec();
            windowGone = !dialog.isVisible();
            heldWhenTheLoopReturned = camera.connectionsHeld();
            // The camera is released once it is gone; the dialog's end waits for that, not the window.
            camera.stop();
        }
        QVERIFY(windowGone);
        QCOMPARE(heldWhenTheLoopReturned, 1);
    }

    void checkAllReadsEveryCameraAndWritesNothing()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        dialog.rowOf(QString::fromStdString(fleet.addresses[0]))->setSelected(true);
        click(dialog, sid::kApplySelected);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        for (const auto& camera : fleet.cameras) {
            camera->clearReceivedFrames();
        }
        click(dialog, sid::kCheckAll);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnResult), QStringLiteral("check: ok"));
        QVERIFY(cell(dialog, fleet.addresses[1], ColumnResult).startsWith(QStringLiteral("check: differs: ")));
        QVERIFY(cell(dialog, fleet.addresses[1], ColumnResult).contains(QStringLiteral("wifi.ssid")));
        for (const auto& camera : fleet.cameras) {
            QCOMPARE(setConfigFrames(*camera), std::size_t(0));
        }
        QVERIFY(dialog.dlgItemText(sid::kStatus).startsWith(QStringLiteral("2 cameras: 1 ok, 1 differ, 0 failed, 0 at work")));
        QCOMPARE(dialog.dlgItem<QProgressBar>(sid::kProgress)->value(), 100);
        QVERIFY(cell(dialog, fleet.addresses[0], ColumnClock).endsWith(QStringLiteral(" s")));
        QFile inventory(inventoryFile_);
        QVERIFY(inventory.open(QIODevice::ReadOnly));
        const QByteArray written = inventory.readAll();
        QVERIFY(written.contains(",CAM-1,SETUP-P,check: ok,,"));
        QVERIFY(written.contains(",CAM-2,OLD-2,check: differs,"));
    }

    void retryFailedRunsTheFailedCamerasOnly()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        MessageBox::instance().setNextAnswer(QMessageBox::Ok);
        click(dialog, sid::kRetryFailed); // nothing failed yet
        QCOMPARE(MessageBox::instance().prompts().size(), 1);
        // The second camera's account goes: its run fails at the login.
        UserTable nobody = fleet.cameras[1]->accounts();
        nobody.setNumber(UserTable::count, 0);
        const UserTable accounts = fleet.cameras[1]->accounts();
        fleet.cameras[1]->setAccounts(nobody);
        click(dialog, sid::kApplyAll);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnResult), QStringLiteral("ok"));
        QCOMPARE(cell(dialog, fleet.addresses[1], ColumnResult), QStringLiteral("login refused"));
        QVERIFY(dialog.dlgItemText(sid::kStatus).startsWith(QStringLiteral("2 cameras: 1 ok, 0 differ, 1 failed, 0 at work")));

        fleet.cameras[1]->setAccounts(accounts);
        for (const auto& camera : fleet.cameras) {
            camera->clearReceivedFrames();
        }
        click(dialog, sid::kRetryFailed);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QCOMPARE(cell(dialog, fleet.addresses[1], ColumnResult), QStringLiteral("ok"));
        QCOMPARE(setConfigFrames(*fleet.cameras[0]), std::size_t(0)); // the camera that was ok is left alone
        QVERIFY(setConfigFrames(*fleet.cameras[1]) > 0);
    }

    // Cameras on UTC+08:00 and a setup file whose "time" stands before its "language": the
    // language only re-labels the console's combos, so every camera keeps the file's zone.
    void aTimeBeforeTheLanguageKeepsEveryCamerasZone()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        constexpr int kUtcPlus8 = 20;
        for (const auto& camera : fleet.cameras) {
            TimeRecord time = camera->timeRecord();
            time.setNumber(TimeRecord::timeZone, kUtcPlus8);
            camera->setTimeRecord(time);
        }
        const QString setup = folder_.filePath(QStringLiteral("time-then-language.xml"));
        writeFile(setup, "<root><time summertime=\"0\" choice_timezone=\"20\"/>"
                         "<language choice_language=\"1\"/></root>");
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        dialog.setDlgItemText(sid::kSetupFile, setup);
        click(dialog, sid::kApplyAll);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        for (std::size_t i = 0; i < fleet.cameras.size(); ++i) {
            QCOMPARE(cell(dialog, fleet.addresses[i], ColumnResult), QStringLiteral("ok"));
            QCOMPARE(int(fleet.cameras[i]->timeRecord().number(TimeRecord::timeZone)), kUtcPlus8);
        }
    }

    void twinsAreFlaggedAndGetNoRosterOfficer()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        for (const auto& camera : fleet.cameras) {
            DeviceRecord device = camera->config<DeviceRecord>();
            device.setText(DeviceRecord::deviceId, u"ORV202600001"); // a factory default, on both
            camera->setConfig(device);
        }
        writeFile(rosterFile_, "device_id,police_id,police_name,company_id,company_name\r\n"
                               "ORV202600001,PA,Officer A,U1,Unit One\r\n");
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(dialog.Create());
        QVERIFY(allReady(dialog, fleet, QStringLiteral("duplicate device id")));
        const QString tip = dialog.rowOf(QString::fromStdString(fleet.addresses[0]))->toolTip(ColumnDeviceId);
        QVERIFY2(tip.contains(QStringLiteral("ORV202600001")), qPrintable(tip));
        for (const auto& camera : fleet.cameras) {
            camera->clearReceivedFrames();
        }
        dialog.setDlgItemText(sid::kSetupFile, setupFile_);
        dialog.setDlgItemText(sid::kRosterFile, rosterFile_);
        dialog.setDlgItemText(sid::kInventoryFile, inventoryFile_);
        click(dialog, sid::kApplyAll);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        for (std::size_t i = 0; i < fleet.cameras.size(); ++i) {
            QCOMPARE(cell(dialog, fleet.addresses[i], ColumnResult), QStringLiteral("duplicate device id"));
            QCOMPARE(setConfigFrames(*fleet.cameras[i]), std::size_t(0));
        }
        fleet.cameras[1]->stop(); // one twin goes: the other is a camera like any other again
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, fleet.addresses[0], ColumnState), QStringLiteral("done"), 10000);
        QCOMPARE(dialog.rowOf(QString::fromStdString(fleet.addresses[0]))->toolTip(ColumnDeviceId), QString());
    }

    void aNewAccountIdentifiesTheCamerasAgain()
    {
        Fleet fleet;
        if (!fleet.start(1)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(dialog.Create());
        const std::string& where = fleet.addresses[0];
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, where, ColumnState), QStringLiteral("ready"), 10000);
        auto* password = dialog.dlgItem<QLineEdit>(sid::kPassword);
        QVERIFY(password);
        password->setText(QStringLiteral("not-the-password"));
        emit password->editingFinished();
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, where, ColumnState), QStringLiteral("not identified"), 10000);
        QVERIFY(!dialog.rowOf(QString::fromStdString(where))->toolTip(ColumnState).isEmpty());
        password->setText(QStringLiteral("wrenq"));
        emit password->editingFinished();
        QTRY_COMPARE_WITH_TIMEOUT(cell(dialog, where, ColumnState), QStringLiteral("ready"), 10000);
        QCOMPARE(cell(dialog, where, ColumnDeviceId), QStringLiteral("CAM-1"));
    }

    void everyOutcomeGoesToTheLedgerAndTheWindowShowsIt()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        writeFile(rosterFile_, "police_id,device_id,police_name,company_id,company_name\r\n"
                               "PA,CAM-1,Officer A,U1,Unit One\r\n"
                               "PB,CAM-2,Officer B,U1,Unit One\r\n");
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnConfigured), QString()); // a new ledger knows nothing
        dialog.setDlgItemText(sid::kRosterFile, rosterFile_);
        click(dialog, sid::kApplyAll);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnResult), QStringLiteral("ok"));

        std::string error;
        const auto ledger = ledger::openLedger(testLedger.toStdString(), error);
        QVERIFY2(ledger, error.c_str());
        std::vector<ledger::Event> events;
        QVERIFY(ledger->readEvents({}, events));
        QCOMPARE(events.size(), std::size_t(2));
        const auto cam1 = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.deviceId == "CAM-1"; });
        QVERIFY(cam1 != events.end());
        QCOMPARE(cam1->kind, std::string("provision"));
        QCOMPARE(cam1->tool, std::string("SearchTool"));
        QCOMPARE(cam1->officerBefore, std::string("OLD-1"));
        QCOMPARE(cam1->officerAfter, std::string("PA"));
        QCOMPARE(cam1->unitAfter, std::string("Unit One"));
        QCOMPARE(cam1->where, fleet.addresses[0]);
        QCOMPARE(cam1->result, std::string("ok"));
        QCOMPARE(cam1->setupName, std::string("unit.xml"));
        QFile setup(setupFile_);
        QVERIFY(setup.open(QIODevice::ReadOnly));
        QCOMPARE(cam1->setupSha256, ledger::sha256Hex(setup.readAll().toStdString()));
        QVERIFY(cam1->groups.find("device") != std::string::npos);
        QVERIFY(ledger::verifyChain(*ledger).intact);

        // The chain's head after the run, when and by whom each camera was configured, its history.
        const ledger::ChainHead head = *ledger->head();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.dlgItemText(sid::kStatus).contains(
                                     QStringLiteral("Ledger: event 2, ") + QString::fromStdString(head.hash.substr(0, 16))),
                                 10000);
        QVERIFY(cell(dialog, fleet.addresses[1], ColumnConfigured)
                    .endsWith(QStringLiteral(" by %1@%2")
                                  .arg(QString::fromStdString(ledger::operatorName()),
                                       QString::fromStdString(ledger::stationName()))));
        dialog.rowOf(QString::fromStdString(fleet.addresses[0]))->setSelected(true);
        click(dialog, sid::kHistory);
        auto* history = dialog.findChild<LedgerHistoryDlg*>(QStringLiteral("ledgerHistory"));
        QVERIFY(history);
        QTRY_COMPARE_WITH_TIMEOUT(history->eventList()->topLevelItemCount(), 1, 10000);
        QCOMPARE(history->eventList()->topLevelItem(0)->text(2), QStringLiteral("OLD-1 \u2192 PA"));
        // The ledger's first word on the camera is this run's: it has held PA since.
        QCOMPARE(history->officerList()->topLevelItemCount(), 1);
        QCOMPARE(history->officerList()->topLevelItem(0)->text(0), QStringLiteral("PA"));
        QCOMPARE(history->officerList()->topLevelItem(0)->text(3), QStringLiteral("still"));
        history->close();

        // A window opened later learns from the ledger when each camera was last configured.
        CSearchToolDlg later(fleet.options(testLedger));
        QVERIFY(later.Create());
        QTRY_VERIFY_WITH_TIMEOUT(!cell(later, fleet.addresses[0], ColumnConfigured).isEmpty() &&
                                     cell(later, fleet.addresses[0], ColumnConfigured) != QStringLiteral("<no row>"),
                                 10000);
    }

    void theLedgerNamesTheSetupAppliedThoughTheFileIsReplacedMeanwhile()
    {
        Fleet fleet;
        if (!fleet.start(1)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        QFile setup(setupFile_);
        QVERIFY(setup.open(QIODevice::ReadOnly));
        const QByteArray applied = setup.readAll();
        setup.close();
        click(dialog, sid::kApplyAll);
        // While the ledger is being opened on the desk's thread, before any camera is started.
        SetupValues other;
        other.policeId = u"OTHER";
        QVERIFY(saveSetupFile(setupFile_.toStdU16String(), other));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QCOMPARE(cell(dialog, fleet.addresses[0], ColumnResult), QStringLiteral("ok"));
        QCOMPARE(fleet.cameras[0]->config<DeviceRecord>().text(DeviceRecord::policeId), std::u16string(u"SETUP-P"));

        std::string error;
        const auto ledger = ledger::openLedger(testLedger.toStdString(), error);
        QVERIFY2(ledger, error.c_str());
        std::vector<ledger::Event> events;
        QVERIFY(ledger->readEvents({}, events));
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(events[0].setupSha256, ledger::sha256Hex(applied.toStdString()));
    }

    void aLedgerThatCannotBeReachedSendsNothing()
    {
        Fleet fleet;
        if (!fleet.start(2)) {
            QSKIP("no loopback addresses of 127.0.83.0/24 for the simulated cameras");
        }
        // A station that may not work without its shared ledger: else the run goes on into its spool.
        const QString machine = folder_.filePath(QStringLiteral("machine.ini"));
        writeFile(machine, "[Ledger]\r\nOfflineHours=0\r\n");
        qputenv("ORV_MACHINE_SETTINGS", machine.toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("ORV_MACHINE_SETTINGS"); });
        CSearchToolDlg dialog(fleet.options(testLedger));
        QVERIFY(openReady(dialog, fleet));
        // No server listens at port 1 of loopback: refused at once.
        dialog.setDlgItemText(sid::kLedgerLocation, QStringLiteral("postgresql://orv@127.0.0.1:1/ledger"));
        dialog.ledgerDesk().setLocation("postgresql://orv@127.0.0.1:1/ledger");
        MessageBox::instance().setNextAnswer(QMessageBox::Ok);
        click(dialog, sid::kApplyAll);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QCOMPARE(MessageBox::instance().prompts().size(), 1);
        QVERIFY(MessageBox::instance().prompts().front().text.contains(QStringLiteral("Nothing was sent")));
        QVERIFY(MessageBox::instance().prompts().front().text.contains(QStringLiteral("127.0.0.1")));
        for (const auto& camera : fleet.cameras) {
            QCOMPARE(setConfigFrames(*camera), std::size_t(0));
        }
        QVERIFY(dialog.GetDlgItem(sid::kApplyAll)->isEnabled());
    }

    void theLedgerChosenInTheWindowIsRemembered()
    {
        const std::filesystem::path state = std::filesystem::path(folder_.path().toStdU16String()) / "state.ini";
        SearchToolOptions options;
        options.plan.cameraAddresses = {"127.0.83.250"}; // nothing listens there
        options.language = 2;
        options.ledgerLocation = testLedger;
        options.layoutFile = state;
        {
            CSearchToolDlg dialog(options);
            QVERIFY(dialog.Create());
            const QString chosen = folder_.filePath(QStringLiteral("station.db"));
            FileDialog::instance().setNextFileName(chosen);
            click(dialog, sid::kBrowseLedger);
            QCOMPARE(dialog.dlgItemText(sid::kLedgerLocation), chosen);
        }
        QCOMPARE(QString::fromStdString(rememberedLedgerLocation(state)), folder_.filePath(QStringLiteral("station.db")));
    }

    void aLocationWithAPasswordIsNeitherUsedNorWritten()
    {
        const std::filesystem::path state = std::filesystem::path(folder_.path().toStdU16String()) / "state.ini";
        const auto stateBytes = [&] {
            QFile file(QString::fromStdU16String(state.u16string()));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        SearchToolOptions options;
        options.plan.cameraAddresses = {"127.0.83.250"}; // nothing listens there
        options.language = 2;
        options.ledgerLocation = testLedger;
        options.layoutFile = state;
        const QString kept = folder_.filePath(QStringLiteral("station.db"));
        {
            CSearchToolDlg dialog(options);
            QVERIFY(dialog.Create());
            auto* edit = dialog.dlgItem<QLineEdit>(sid::kLedgerLocation);
            QVERIFY(edit);
            edit->setText(kept);
            emit edit->editingFinished();
            QCOMPARE(QString::fromStdString(rememberedLedgerLocation(state)), kept);
            const QByteArray before = stateBytes();
            QVERIFY(!before.isEmpty());
            for (const char* location :
                 {"postgresql://clerk:s3cret@127.0.0.1:1/ledger", "host=127.0.0.1 dbname=ledger sslpassword=s3cret",
                  "postgresql://127.0.0.1:1/ledger?password=s3cret"}) {
                const auto prompts = MessageBox::instance().prompts().size();
                MessageBox::instance().setNextAnswer(QMessageBox::Ok);
                edit->setText(QString::fromUtf8(location));
                emit edit->editingFinished();
                QCOMPARE(stateBytes(), before);
                QCOMPARE(MessageBox::instance().prompts().size(), prompts + 1);
                const QString said = MessageBox::instance().prompts().last().text;
                QVERIFY2(said.contains(QStringLiteral("neither used nor remembered")), qPrintable(said));
                QVERIFY2(said.contains(QStringLiteral("carries a password")), qPrintable(said));
                QVERIFY2(!said.contains(QStringLiteral("s3cret")), qPrintable(said));
                QCOMPARE(dialog.dlgItemText(sid::kLedgerLocation), kept);
                QCOMPARE(QString::fromStdString(dialog.ledgerDesk().location()), kept);
            }
        }
        QVERIFY(!stateBytes().contains("s3cret"));
        QCOMPARE(QString::fromStdString(rememberedLedgerLocation(state)), kept);
    }

    void textsFollowTheConsolesLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("applyAll");
        QTest::addColumn<QString>("deviceColumn");
        QTest::newRow("simplified") << 0 << QStringLiteral("全部设置") << QStringLiteral("设备编号");
        QTest::newRow("traditional") << 1 << QStringLiteral("全部設置") << QStringLiteral("設備編號");
        QTest::newRow("english") << 2 << QStringLiteral("Apply to all") << QStringLiteral("Device ID");
        QTest::newRow("outside the table") << 9 << QStringLiteral("全部设置") << QStringLiteral("设备编号");
    }
    void textsFollowTheConsolesLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, applyAll);
        QFETCH(QString, deviceColumn);
        SearchToolOptions options;
        options.plan.cameraAddresses = {"127.0.83.250"}; // nothing listens there
        options.language = static_cast<std::uint8_t>(language);
        options.ledgerLocation = testLedger;
        CSearchToolDlg dialog(options);
        QVERIFY(dialog.Create());
        QCOMPARE(dialog.dlgItemText(sid::kApplyAll), applyAll);
        QCOMPARE(dialog.cameraList()->headerItem()->text(ColumnDeviceId), deviceColumn);
        // Nothing to apply to: said, and nothing starts.
        dialog.setDlgItemText(sid::kSetupFile, setupFile_);
        MessageBox::instance().setNextAnswer(QMessageBox::Ok);
        click(dialog, sid::kApplyAll);
        QVERIFY(!dialog.running());
        QCOMPARE(MessageBox::instance().prompts().size(), 1);
    }

private:
    QTemporaryDir folder_;
    QString setupFile_;
    QString rosterFile_;
    QString inventoryFile_;
};

QTEST_MAIN(SearchToolTest)
#include "search_tool_test.moc"
