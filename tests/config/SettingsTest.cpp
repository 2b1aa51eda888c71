/*
 * Tests how the settings file is read into TDati and written back. LoadSettings and
 * ReadSettingsFile parse the file at a temporary path, using C-locale formats and a fixed date.
 * SaveSettings writes the values back, and the tests then check the bytes on disk, reparse them
 * with IniFile, or compare them with a golden file. The usual pattern is: write raw text, load it,
 * change a value, save, then read again. Two plain tests also cover how the file's path is built
 * from the executable's path and how a measuring-interval choice becomes milliseconds.
 */
#include "InstalledLocale.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "core/LocaleFormats.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace quorvane;

namespace {

// Each test gets a fresh temporary folder, so no file is left over from an earlier test.
class SettingsFile : public ::testing::Test {
protected:
    // The fixed date is passed through so that time-of-day keys load as datetimes on that day, and
    // the checks can build the same QDateTime to compare against.
    [[nodiscard]] TDati load() const { return LoadSettings(path, formats, today); }
    // Opening the file for output truncates it, so each call replaces the whole file. The
    // temporary stream closes at the end of the statement, so the next load sees the bytes exactly
    // as given.
    void write(const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }
    [[nodiscard]] std::string content() const
    {
        // A file that cannot be opened reads as an empty string rather than throwing, so a missing
        // file simply fails the comparison.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The folder must be declared before path, because path is built from folder.path() and
    // members are initialised in declaration order.
    QTemporaryDir folder;
    std::string path = QDir(folder.path()).filePath("quorvane.INI").toStdString();
    // The C locale is what makes "3:04:05 PM" fail to parse in the reading test below.
    LocaleFormats formats{"C"};
    QDate today{2026, 12, 10};
};

// Reads a reference file from the directory named by QUORVANE_GOLDEN_DIR, as raw bytes so that the
// CR LF line ends are compared exactly.
std::string golden(const char* name)
{
    std::ifstream in(std::string(QUORVANE_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// No file is written, so every value must come from the defaults.
TEST_F(SettingsFile, WithoutAFileEveryKeyHasItsDefault)
{
    const TDati settings = load();
    // MeasTime holds a choice index, not milliseconds; choice 2 maps to 5000 according to the
    // table in the last test.
    EXPECT_EQ(MeasuringIntervalMs(settings.MeasTime), 5000);
    EXPECT_EQ(settings.UpdateLog, 2);
    EXPECT_EQ(settings.RefreshWeb, 1);
    EXPECT_EQ(settings.ComPort, "COM1");
    EXPECT_EQ(settings.ComPortIndex, 1);
    EXPECT_TRUE(settings.AutoSearch);
    EXPECT_EQ(settings.HttpPort, "80");
    EXPECT_EQ(settings.MailPort, "25");
    EXPECT_EQ(settings.PortProxy, "80");
    EXPECT_EQ(settings.Title, "Welcome to Home server");
    EXPECT_TRUE(settings.LogComputed && settings.LogBasic && settings.LogEvent && settings.LogEnergy);
    EXPECT_EQ(settings.Password, "");
    EXPECT_FALSE(settings.AutoConnect);
    EXPECT_EQ(settings.BaudRate, 2400);
    EXPECT_EQ(settings.BasicCaptions[3], "PV Input Corrent");
    EXPECT_EQ(settings.BasicCaptions[13], "Inverter HS Temperature");
    EXPECT_EQ(settings.Aux[4], "[A]Total Solar Energy");
    EXPECT_EQ(settings.TimeOn[0], QDateTime(today, QTime(0, 0)));
    EXPECT_TRUE(settings.Ports.empty());
    // Comparing the whole struct catches any field the single checks above leave out.
    EXPECT_EQ(settings, TDati(today));
}

TEST_F(SettingsFile, ValuesAreReadLikeAWindowsIniFile)
{
    // Section and key names are matched case-insensitively ("[main]", "meastime", "COM PORT
    // index"). Integers may be written with "$" or "0x" as a hex prefix, any nonzero number reads
    // as true, and "Time A ON" belongs to the first timer.
    write("[main]\n"
          "meastime = 5\n"
          "UpdateLog=$7\n"
          "RefreshWeb=0x3\n"
          "COM PORT index=twelve\n"
          "AutoSearch=0\n"
          "AutoConnect=5\n"
          "[TIMER]\n"
          "A=-1\n"
          "time a on=15:30:07\n"
          "Time B ON=3:04:05 PM\n"
          "Time C ON=garbage\n"
          "[Log]\n"
          "EachMonth=2\n"
          "[Http]\n"
          "Title=  Casa solare  \n");
    const TDati settings = load();
    EXPECT_EQ(settings.MeasTime, 5);
    EXPECT_EQ(settings.UpdateLog, 7);
    EXPECT_EQ(settings.RefreshWeb, 3);
    EXPECT_EQ(settings.ComPortIndex, 1); // not an integer: the default
    EXPECT_FALSE(settings.AutoSearch);
    EXPECT_TRUE(settings.AutoConnect);
    // "A=-1" under [TIMER] is nonzero, so the first timer is enabled.
    EXPECT_TRUE(settings.TimerEnabled[0]);
    EXPECT_EQ(settings.TimeOn[0], QDateTime(today, QTime(15, 30, 7)));
    EXPECT_EQ(settings.TimeOn[1], QDateTime(today, QTime(0, 0))); // not the C locale's time format
    // An unparsable time falls back to midnight of the given date.
    EXPECT_EQ(settings.TimeOn[2], QDateTime(today, QTime(0, 0)));
    EXPECT_TRUE(settings.EachMonth);
    // Spaces around a value are trimmed.
    EXPECT_EQ(settings.Title, "Casa solare");
}

TEST_F(SettingsFile, AnIntegerTakesOneSignAndTheRangeOfAnInt)
{
    // Each case becomes the only MeasTime in the file. A rejected text leaves the default choice
    // 2. "-$10" is hex 10, which is 16, negated to -16.
    const struct {
        const char* text;
        int expected; // the default, 2, when the text is no integer in range
    } cases[] = {
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"+7", 7},
        {"-$10", -16},
        {"2147483648", 2},
        {"-2147483649", 2},
        // A second sign makes it no number; the largest magnitude once overflowed the negation.
        {"--5", 2},
        {"+-5", 2},
        {"$-5", 2},
        {"0x-5", 2},
        {"--9223372036854775808", 2},
        {"-$-8000000000000000", 2},
    };
    // The file is rewritten on each pass, so no case sees a value left by the one before.
    for (const auto& c : cases) {
        write(std::string("[Main]\nMeasTime=") + c.text + "\n");
        EXPECT_EQ(load().MeasTime, c.expected) << c.text;
    }
}

TEST_F(SettingsFile, TimesWrittenInAnotherLocaleStillLoad)
{
    // The test depends on the system having this locale installed and stops early if it does not.
    ASSERT_TRUE(fakes::LocaleInstalled("en_US.UTF-8"));
    const LocaleFormats american("en_US.UTF-8");
    // The value is read with the American format; CR LF line ends are accepted on reading.
    write("[Timer]\r\nTime B ON=03:04:05 PM\r\nTime B OFF=07:00:00\r\n");
    const TDati settings = LoadSettings(path, american, today);
    EXPECT_EQ(settings.TimeOn[1], QDateTime(today, QTime(15, 4, 5)));
    EXPECT_EQ(settings.TimeOff[1], QDateTime(today, QTime(7, 0, 0)));
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    // However a time was read, it is saved in 24-hour form: 03:04:05 PM becomes 15:04:05.
    EXPECT_NE(content().find("Time B ON=15:04:05\r\n"), std::string::npos);
}

TEST_F(SettingsFile, FlagsAreWrittenAsOneOrZero)
{
    // Both values are nonzero but not 1, so the save must normalise them rather than copy the
    // text.
    write("[Main]\r\nAutoConnect=5\r\n[Log]\r\nEachMonth=2\r\n");
    ASSERT_EQ(SaveSettings(path, load()), FileWriteError::None);
    const IniFile saved = IniFile::Parse(content());
    EXPECT_EQ(saved.Value("Main", "AutoConnect"), "1");
    EXPECT_EQ(saved.Value("Log", "EachMonth"), "1");
}

TEST_F(SettingsFile, SavingAFileWithOneKeyWritesEverySection)
{
    // Only MeasTime is given, yet the saved file must equal the golden file byte for byte,
    // defaults and section order included.
    write("[Main]\r\nMeasTime=4\r\n");
    ASSERT_EQ(SaveSettings(path, load()), FileWriteError::None);
    EXPECT_EQ(content(), golden("measTime4.INI"));
}

TEST_F(SettingsFile, LinesTheSystemDoesNotKnowSurviveASave)
{
    // The file holds a comment, a key the program does not use and a whole unknown section, all
    // with bare LF line ends.
    write("; written by hand\n"
          "[Main]\n"
          "MeasTime=3\n"
          "Colour=blue\n"
          "\n"
          "[Notes]\n"
          "first=keep me\n");
    TDati settings = load();
    settings.MeasTime = 6;
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    const std::string saved = content();
    // The known key is changed in place, the unknown lines stay where they were, and every line
    // end becomes CR LF.
    EXPECT_TRUE(saved.starts_with("; written by hand\r\n[Main]\r\nMeasTime=6\r\nColour=blue\r\n"));
    EXPECT_NE(saved.find("[Notes]\r\nfirst=keep me\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("MeasTime=3"), std::string::npos);
    // The first LF of the saved file must sit right after a CR.
    EXPECT_EQ(saved.find('\n', 0), saved.find("\r\n", 0) + 1); // CR LF line ends
    EXPECT_EQ(load().MeasTime, 6);
}

TEST_F(SettingsFile, PortMappingsAreReadAndWrittenBack)
{
    // COM30 is not taken as a mapping on load, while COM1 and COM12 are.
    write("[Ports]\nCOM1=/dev/ttyUSB3\nCOM12=/dev/pts/7\nCOM30=/dev/ignored\n");
    TDati settings = load();
    EXPECT_EQ(settings.Ports, (std::map<int, std::string>{{1, "/dev/ttyUSB3"}, {12, "/dev/pts/7"}}));
    // Removing COM1 and adding COM2 must both reach the file.
    settings.Ports.erase(1);
    settings.Ports[2] = "/dev/ttyACM0";
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(load().Ports, (std::map<int, std::string>{{2, "/dev/ttyACM0"}, {12, "/dev/pts/7"}}));
    // The unmapped COM30 line is not in Ports, yet the save leaves it in the file.
    EXPECT_NE(content().find("COM30=/dev/ignored"), std::string::npos);
}

TEST_F(SettingsFile, TheSearchedHidIdsAreReadAndWrittenBackAndNeverAdded)
{
    // A file without the key: saved as it was, with no such key.
    const std::string without = "[Ports]\r\nCOM3=/dev/hidraw0\r\n";
    // Without HidIds the loaded value is empty, and saving must not invent the key.
    write(without);
    TDati settings = load();
    EXPECT_EQ(settings.HidIds, "");
    EXPECT_EQ(settings.Ports, (std::map<int, std::string>{{3, "/dev/hidraw0"}}));
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(IniFile::Parse(content()).Value("Ports", "HidIds"), std::nullopt);
    EXPECT_EQ(IniFile::Parse(content()).Value("Ports", "COM3"), "/dev/hidraw0");

    // With the key: kept as written, next to the port mappings; cleared, it goes.
    write("[Ports]\r\nHidIds=0665:5161,1234:ABCD\r\nCOM3=/dev/hidraw0\r\n");
    // With HidIds present, the value is kept as written and stays on its line ahead of the COM
    // entries.
    settings = load();
    EXPECT_EQ(settings.HidIds, "0665:5161,1234:ABCD");
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_NE(content().find("[Ports]\r\nHidIds=0665:5161,1234:ABCD\r\nCOM3=/dev/hidraw0\r\n"), std::string::npos);
    // Clearing the value removes the key from the file instead of writing it empty.
    settings.HidIds.clear();
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(load().HidIds, "");
    EXPECT_EQ(content().find("HidIds"), std::string::npos);
}

TEST_F(SettingsFile, TheMqttSectionIsWrittenAndReadBack)
{
    write("[Main]\r\nMeasTime=3\r\n");
    TDati settings = load();
    // No [Mqtt] section gives exactly the default MQTT settings.
    EXPECT_EQ(settings.Mqtt, MqttSettings{});
    // Every field away from its default, so a key read under the wrong name shows.
    settings.Mqtt = {.Enabled = true,
                     .Host = "broker.lan",
                     .Port = 8883,
                     .Username = "solar",
                     .Password = "s3cret=x",
                     .Tls = true,
                     .CaFile = "/etc/ssl/broker-ca.pem",
                     .ClientId = "roof",
                     .TopicPrefix = "home/inverter",
                     .Retain = false,
                     .Discovery = false,
                     .DiscoveryPrefix = "ha",
                     .AllowCommands = true,
                     .DeviceId = "92931509101901"};
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(load(), settings);
    // The section comes last, with keys in this order and flags written as 1 or 0. The password's
    // own "=" survives the round trip, so only the first "=" on a line splits key from value.
    EXPECT_TRUE(content().ends_with("[Mqtt]\r\n"
                                    "Enabled=1\r\n"
                                    "Host=broker.lan\r\n"
                                    "Port=8883\r\n"
                                    "Username=solar\r\n"
                                    "Password=s3cret=x\r\n"
                                    "Tls=1\r\n"
                                    "CaFile=/etc/ssl/broker-ca.pem\r\n"
                                    "ClientId=roof\r\n"
                                    "TopicPrefix=home/inverter\r\n"
                                    "Retain=0\r\n"
                                    "Discovery=0\r\n"
                                    "DiscoveryPrefix=ha\r\n"
                                    "AllowCommands=1\r\n"
                                    "DeviceId=92931509101901\r\n"))
        << content();
}

TEST_F(SettingsFile, TheMqttSectionIsWrittenOnlyOnceItIsInUse)
{
    // A file saved before MQTT existed, with its defaults: saved again byte for byte.
    const std::string before = golden("measTime4.INI");
    // An older file with default MQTT values must come back unchanged, with no section added.
    write(before);
    TDati settings = load();
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(content(), before);

    // Any value away from its default (here the serial number learned) adds the section.
    settings.Mqtt.DeviceId = "92931509101901";
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(IniFile::Parse(content()).Value("Mqtt", "DeviceId"), "92931509101901");
    // The new section is appended after a blank line, with everything before it untouched.
    EXPECT_TRUE(content().starts_with(before + "\r\n[Mqtt]\r\n")) << content();

    // Once in the file the section stays, also when every value is back to its default.
    settings.Mqtt = {};
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    const IniFile saved = IniFile::Parse(content());
    EXPECT_EQ(saved.Value("Mqtt", "DeviceId"), "");
    EXPECT_EQ(saved.Value("Mqtt", "Host"), "localhost");
    EXPECT_EQ(saved.Value("Mqtt", "Port"), "1883");
    EXPECT_EQ(load(), settings);
}

TEST_F(SettingsFile, TheInverterSectionIsWrittenOnlyOnceItIsInUse)
{
    const std::string before = golden("measTime4.INI");
    write(before);
    TDati settings = load();
    EXPECT_EQ(settings.Inverter, InverterSettings{});
    // The default for MailFaults is true, so a file with no [Inverter] section still mails faults.
    EXPECT_TRUE(settings.Inverter.MailFaults); // faults are mailed unless the file says no
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(content(), before);

    // Any value away from its default causes the section to be appended, in this key order.
    settings.Inverter = {.MailFaults = false, .MailWarnings = true, .Protocol = "PI18"};
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_TRUE(content().ends_with("[Inverter]\r\nMailFaults=0\r\nMailWarnings=1\r\nProtocol=PI18\r\n"))
        << content();
    EXPECT_EQ(load(), settings);
}

TEST_F(SettingsFile, TheRulesSectionIsWrittenOnlyOnceItIsInUseAndReadsBack)
{
    const std::string before = golden("measTime4.INI");
    write(before);
    TDati settings = load();
    EXPECT_EQ(settings.Rules, RuleSettings{});
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(content(), before);

    // Fields left empty are not written. Rules are numbered from 1 in vector order, and a rule
    // without a name still writes an empty Rule3Name.
    RuleTexts full;
    full.Name = "Battery full";
    full.Set = "output_priority:sbu";
    full.When = "battery_capacity>=50";
    full.Hysteresis = "5";
    RuleTexts night;
    night.Name = "Night charge";
    night.Set = "charger_priority:solar_and_utility";
    night.From = "22:00";
    night.To = "06:00";
    night.Days = "Fri,Sat";
    night.MinMinutes = "0";
    RuleTexts unnamed; // kept, so that the user can mend it
    unnamed.Set = "output_priority:utility_first";
    settings.Rules = {true, {full, night, unnamed}};
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(content(), before + "\r\n[Rules]\r\n"
                                  "Enabled=1\r\n"
                                  "Rule1Name=Battery full\r\n"
                                  "Rule1Set=output_priority:sbu\r\n"
                                  "Rule1When=battery_capacity>=50\r\n"
                                  "Rule1Hysteresis=5\r\n"
                                  "Rule2Name=Night charge\r\n"
                                  "Rule2Set=charger_priority:solar_and_utility\r\n"
                                  "Rule2From=22:00\r\n"
                                  "Rule2To=06:00\r\n"
                                  "Rule2Days=Fri,Sat\r\n"
                                  "Rule2MinMinutes=0\r\n"
                                  "Rule3Name=\r\n"
                                  "Rule3Set=output_priority:utility_first\r\n");
    EXPECT_EQ(load(), settings);

    // A rule taken out, and a key emptied, leave nothing behind.
    night.Days.clear();
    settings.Rules = {false, {night}};
    ASSERT_EQ(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(content(), before + "\r\n[Rules]\r\n"
                                  "Enabled=0\r\n"
                                  "Rule1Name=Night charge\r\n"
                                  "Rule1Set=charger_priority:solar_and_utility\r\n"
                                  "Rule1From=22:00\r\n"
                                  "Rule1To=06:00\r\n"
                                  "Rule1MinMinutes=0\r\n");
    EXPECT_EQ(load(), settings);
}

TEST_F(SettingsFile, RulesAreReadUpToTheFirstNumberWithoutAName)
{
    // Rule2's keys appear in the other order and are still read. Its name is trimmed. There is no
    // Rule3Name, so Rule4 is never reached.
    write("[Rules]\r\nEnabled=1\r\n"
          "Rule1Name=First\r\nRule1Set=output_priority:sbu\r\n"
          "Rule2Set=output_priority:utility_first\r\nRule2Name= Second \r\n"
          "Rule4Name=Fourth\r\n");
    const TDati settings = load();
    EXPECT_TRUE(settings.Rules.Enabled);
    ASSERT_EQ(settings.Rules.Rules.size(), 2U);
    EXPECT_EQ(settings.Rules.Rules[0].Set, "output_priority:sbu");
    EXPECT_EQ(settings.Rules.Rules[1].Name, "Second");
    EXPECT_EQ(settings.Rules.Rules[1].Set, "output_priority:utility_first");
    // Stopping at a missing rule number does not mark the file as unreadable.
    EXPECT_EQ(ReadSettingsFile(path, formats, today).State, SettingsFileState::Read);
}

TEST_F(SettingsFile, AnUnreadableMqttValueGivesThatKeysDefault)
{
    // Builds the default MQTT settings with one change applied.
    const auto with = [](auto change) {
        MqttSettings settings;
        change(settings);
        return settings;
    };
    const MqttSettings defaults;
    const struct {
        const char* line;
        MqttSettings expected;
    } cases[] = {
        {"Port=0", defaults},
        {"Port=65536", defaults},
        {"Port=-1883", defaults},
        {"Port=mqtt", defaults},
        {"Port=", defaults},
        {"Port=1", with([](MqttSettings& m) { m.Port = 1; })},
        {"Port=65535", with([](MqttSettings& m) { m.Port = 65535; })},
        {"Port=$22B3", with([](MqttSettings& m) { m.Port = 8883; })},
        {"Enabled=yes", defaults},
        {"Enabled=2", with([](MqttSettings& m) { m.Enabled = true; })},
        {"Tls=true", defaults},
        {"Retain=no", defaults},
        {"Discovery=", defaults},
        {"AllowCommands=on", defaults},
        // The other keys of the section keep their defaults beside a bad one.
        {"Host=broker\r\nPort=99999\r\nRetain=0",
         with([](MqttSettings& m) {
             m.Host = "broker";
             m.Retain = false;
         })},
    };
    for (const auto& c : cases) {
        // The lowercase "[mqtt]" header is still matched. MeasTime is checked so that a bad MQTT
        // value is shown not to disturb another section.
        write(std::string("[Main]\r\nMeasTime=3\r\n[mqtt]\r\n") + c.line + "\r\n");
        const TDati settings = load();
        EXPECT_EQ(settings.Mqtt, c.expected) << c.line;
        EXPECT_EQ(settings.MeasTime, 3) << c.line;
    }
}

TEST_F(SettingsFile, AFailedSaveLeavesThePreviousFileWhole)
{
    write("[Main]\r\nMeasTime=3\r\n");
    const std::string before = content();
    // A folder where the temporary file goes stops the save, for root too.
    ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0755), 0);
    TDati settings = load();
    settings.MeasTime = 7;
    EXPECT_NE(SaveSettings(path, settings), FileWriteError::None);
    EXPECT_EQ(content(), before);
}

// A file is a settings file once it holds one section of ours: a partial one is read as it
// stands; an empty one, or one with nothing of ours, is told apart from a missing one, and
// what cannot be read (a folder, a pipe nobody writes to) says why without waiting or throwing.
TEST_F(SettingsFile, SaysWhetherTheFileWasASettingsFile)
{
    // Problem holds the full message, built from the text after the file name shown here; an empty
    // entry means no message at all.
    const struct {
        const char* name;
        const char* content;
        SettingsFileState state;
        std::string problem; // after "the settings file <path>"
    } cases[] = {
        {"partial", "[http]\r\nPort=8080\r\n", SettingsFileState::Read, ""},
        {"ports only", "[Ports]\nCOM1=/dev/ttyUSB0\n", SettingsFileState::Read, ""},
        {"empty section", "; mine\n[Main]\n", SettingsFileState::Read, ""},
        {"empty", "", SettingsFileState::NoSettings, " is empty"},
        {"blank lines", " \r\n\r\n\t\n", SettingsFileState::NoSettings, " is empty"},
        {"keys outside any section", "Password=secret\nPort=8080\n", SettingsFileState::NoSettings,
         " holds no settings Quorvane knows"},
        {"another program's", "[Desktop Entry]\nName=x\n", SettingsFileState::NoSettings,
         " holds no settings Quorvane knows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        const SettingsFileRead read = ReadSettingsFile(path, formats, today);
        EXPECT_EQ(read.State, c.state);
        EXPECT_EQ(read.Problem, c.problem.empty() ? "" : "the settings file " + path + c.problem);
    }
    // A path that does not exist is reported as Missing, not as NoSettings.
    EXPECT_EQ(ReadSettingsFile(path + ".none", formats, today).State, SettingsFileState::Missing);
    write("[http]\r\nPort=8080\r\n");
    // A partial file loads its own keys and leaves every other value at its default.
    const TDati partial = load();
    EXPECT_EQ(partial.HttpPort, "8080");
    EXPECT_EQ(partial.Title, TDati(today).Title);

    const std::string folderPath = path + ".d";
    const std::string pipePath = path + ".pipe";
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0644), 0);
    // A folder and a FIFO with no writer are both Unreadable. The read must return the reason and
    // default settings without blocking on the pipe.
    for (const auto& [unusable, why] : {std::pair{folderPath, ": Is a directory"}, {pipePath, ": it is no plain file"}}) {
        SCOPED_TRACE(unusable);
        const SettingsFileRead read = ReadSettingsFile(unusable, formats, today);
        EXPECT_EQ(read.State, SettingsFileState::Unreadable);
        EXPECT_EQ(read.Problem, "cannot read the settings file " + unusable + why);
        EXPECT_EQ(read.Settings, TDati(today));
    }
}

// Only an extension on the last path component is replaced. A dot in a folder name is left alone,
// and a name that starts with a dot gets the extension appended.
TEST(SettingsFilePath, ReplacesTheExecutablesExtension)
{
    const struct {
        const char* executable;
        const char* settings;
    } cases[] = {
        {"/opt/quorvane/bin/quorvane", "/opt/quorvane/bin/quorvane.INI"},
        {"/opt/quorvane/bin/quorvane.exe", "/opt/quorvane/bin/quorvane.INI"},
        {"/opt/quorvane.d/bin/quorvane", "/opt/quorvane.d/bin/quorvane.INI"},
        {"/home/me/.hidden", "/home/me/.hidden.INI"},
        {"quorvane", "quorvane.INI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsFilePath(c.executable), c.settings) << c.executable;
}

TEST(MeasuringInterval, Choices)
{
    // The eight choices 0 to 7 map to these milliseconds; any other choice gives 0.
    const int expected[] = {1000, 2000, 5000, 10000, 20000, 60000, 600000, 3600000};
    for (int choice = 0; choice < 8; ++choice)
        EXPECT_EQ(MeasuringIntervalMs(choice), expected[choice]);
    EXPECT_EQ(MeasuringIntervalMs(8), 0);
    EXPECT_EQ(MeasuringIntervalMs(-1), 0);
}
