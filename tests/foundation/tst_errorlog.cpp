#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/ErrorLog.h"
#include "foundation/HostUtils.h"
#include "platform/ProgramFolder.h"
#include "Recorders.h"

using namespace HostUtils;
using namespace Qt::StringLiterals;

class TestErrorLogAndHost : public QObject
{
    Q_OBJECT

    struct Log
    {
        QTemporaryDir dir;
        MessageRecorder messages;
        ErrorLog log{dir.path(), messages};
    };

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void blockIsExact()
    {
        const QDateTime evening(QDate(2007, 3, 14), QTime(21, 5));
        QCOMPARE(ErrorLog::block(evening, "Login failed", "Login", "CheckBranch", "select 1"),
                 QStringLiteral("\r\n\r\n======== ErrorLog Start ===========\r\n"
                                "DATE              : 2007/03/14 09:05 pm\r\n"
                                "ERROR LOCATION    : Login\r\n"
                                "ERROR FUNCTION    : CheckBranch\r\n"
                                "ERROR DESCRIPTION : Login failed\r\n"
                                "ERROR SQL CODE    : select 1\r\n"
                                "======== ErrorLog End ==========="));
        const QString midnight =
            ErrorLog::block(QDateTime(QDate(2007, 3, 14), QTime(0, 30)), "", "", "", "");
        QVERIFY(midnight.contains("DATE              : 2007/03/14 12:30 am\r\n"));
        QVERIFY(midnight.contains("ERROR SQL CODE    : \r\n"));
        QVERIFY(ErrorLog::block(QDateTime(QDate(2007, 3, 14), QTime(12, 0)), "", "", "", "")
                    .contains("12:00 pm"));
    }

    void passwordsMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const char* text, const char* shown = nullptr) {
            QTest::newRow(name) << QString(text) << QString(shown ? shown : text);
        };
        row("statement", "AgentID='kim' and  Agent_Passwd='pa''ss; x' and tDel = 'N'",
            "AgentID='kim' and  Agent_Passwd='****' and tDel = 'N'");
        row("connection string", "Provider=SQLOLEDB.1;Password=se cr'et;Persist Security Info=True",
            "Provider=SQLOLEDB.1;Password=****;Persist Security Info=True");
        row("ODBC braces", "UID=sa;PWD={a}}b;c};TDS=7.4", "UID=sa;PWD={****};TDS=7.4");
        row("settings line, unicode literal", "DBPass = geheim\r\nwhere pwd = N'비밀'",
            "DBPass = ****\r\nwhere pwd = '****'");
        row("URL, FTP command", "ftp://brenvo:s3:cr@t@10.0.0.5/a.vox\r\n> PASS s3 cret\r\n< 530",
            "ftp://brenvo:****@10.0.0.5/a.vox\r\n> PASS ****\r\n< 530");
        row("kept", "select FtpUser,FtpPwd from TB_BRANCH where TDel = 'N' ftp://10.0.0.5/a.vox");
    }
    void passwordsMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ErrorLog::masked(text), shown);
    }

    void appendsPerDayAndShowsEveryBlock()
    {
        Log l;
        QDateTime now(QDate(2026, 12, 6), QTime(23, 59));
        l.log.setClock([&now] { return now; });
        l.log.WriteErrorLog("first", "Frm100000", "GetAgentStatistics", "select a");
        l.log.WriteErrorLog("second", "Frm100000", "GetAgentStatistics", "select b");
        now = QDateTime(QDate(2026, 12, 7), QTime(0, 1));
        l.log.WriteErrorLog("after midnight", "Login", "LoginProcess", "");
        QCOMPARE(l.messages.errorBlocks(), 3);
        QCOMPARE(l.messages.busyDepth, 0);
        const auto block = [](const QString& text, const QString& sql) {
            return ErrorLog::block(QDateTime(QDate(2026, 12, 6), QTime(23, 59)), text, "Frm100000",
                                   "GetAgentStatistics", sql);
        };
        QCOMPARE(
            read(l.dir.filePath("ERRORLOG/Err20261206.log")),
            (block("first", "select a") + "\r\n" + block("second", "select b") + "\r\n").toUtf8());
        QVERIFY(read(l.dir.filePath("ERRORLOG/Err20261207.log")).contains("after midnight"));
    }

    void uncreatableFolderStillShowsTheBox()
    {
        Log l;
        // A file where the folder should be: no permission trick needed, and
        // it holds for root too.
        QFile blocker(l.dir.filePath("ERRORLOG"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        l.log.WriteErrorLog("disk trouble", "Login", "CheckBranch", "select 1");
        QCOMPARE(l.messages.errorBlocks(), 1);
        QCOMPARE(l.messages.busyDepth, 0);
        QCOMPARE(QFileInfo(l.dir.filePath("ERRORLOG")).isFile(), true);
    }

    void phoneDigits()
    {
        QCOMPARE(PhoneDigits("0-12 34*5#x"), QStringLiteral("01234*5#"));
        QCOMPARE(PhoneDigits("(02) 1234-5678 내선 99"), QStringLiteral("021234567899"));
        QCOMPARE(PhoneDigits("CID:02-123-4567#"), QStringLiteral("021234567#"));
        QCOMPARE(PhoneDigits("*#0123"), QStringLiteral("*#0123"));
        QCOMPARE(PhoneDigits(""), QString());
        QCOMPARE(PhoneDigits(u"１"_s), QString()); // full-width digits are not 0-9
    }

    void formatDuration()
    {
        const std::pair<double, const char*> rows[] = {{0, "00:00:00"},       {3599, "00:59:59"},
                                                       {3600, "01:00:00"},    {3661, "01:01:01"},
                                                       {360000, "100:00:00"}, {59.6, "00:01:00"}};
        for (const auto& [seconds, text] : rows)
            QCOMPARE(FormatDuration(seconds), QString(text));
    }

    void namesAndCombos()
    {
        QCOMPARE(GetFileName("C:\\Brenvo\\RECDATA\\20261206\\x.vox"), QStringLiteral("x.vox"));
        QCOMPARE(GetFileName("/home/a/RECDATA/20261206"), QStringLiteral("20261206"));
        QCOMPARE(GetFileName("RECDATA\\"), QString());
        QCOMPARE(GetFileName("plain"), QStringLiteral("plain"));

        const QList<ComboItem> items{{"전체", 99}, {"부재중", 1}, {"예약", 5}, {"둘째 예약", 5}};
        QCOMPARE(GetTermName(items, "05"), QStringLiteral("예약")); // compared as a number
        QCOMPARE(GetTermName(items, " 1 "), QStringLiteral("부재중"));
        QCOMPARE(GetTermName(items, ""), QString());
        QCOMPARE(GetTermName(items, "x"), QString());
        QCOMPARE(GetTermName(items, "8"), QString());
    }

    void foldersAndPaths()
    {
        QTemporaryDir dir;
        QVERIFY(MakeDirPath(dir.filePath("a/b/c/")));
        QVERIFY(QDir(dir.filePath("a/b/c")).exists());
        QVERIFY(MakeDirPath(dir.filePath("a/b/c/")));       // existing is fine
        QVERIFY(MakeDirPath(dir.filePath("x/y/file.txt"))); // the last part is not a folder
        QVERIFY(!QFileInfo::exists(dir.filePath("x/y/file.txt")));
        QVERIFY(QDir(dir.filePath("x/y")).exists());
        QFile file(dir.filePath("f"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!MakeDirPath(dir.filePath("f/g/")));

        QCOMPARE(ProgramFolder::path("/p", "\\Brenvo.ini"), QStringLiteral("/p/Brenvo.ini"));
        QCOMPARE(ProgramFolder::path("/p/", "\\RecData\\20261206"),
                 QStringLiteral("/p/RECDATA/20261206"));
        QCOMPARE(ProgramFolder::path("/p", "\\RECDATA\\Temp\\RemoteFile.vox"),
                 QStringLiteral("/p/RECDATA/Temp/RemoteFile.vox"));
        QCOMPARE(ProgramFolder::path("/p", "\\ERRORLOG\\"), QStringLiteral("/p/ERRORLOG/"));
    }

    void localAddress()
    {
        MessageRecorder messages;
        const QString ip = GetLocalIP(messages);
        if (ip.isEmpty()) {
            QCOMPARE(messages.messages.size(), 1);
            QVERIFY(messages.texts().first().contains("Unable to successfully get Host Name."));
        } else {
            QVERIFY(messages.messages.isEmpty());
            QCOMPARE(ip.split('.').size(), 4);
        }
    }
};

QTEST_GUILESS_MAIN(TestErrorLogAndHost)
#include "tst_errorlog.moc"
