/*
 * Reads and writes the settings file into a TDati, over an IniFile that keeps whatever else the
 * file holds. Every key is named once in a visit list, and a reader, a writer or a section probe
 * is passed over that same list; each picks the overload for the field's type. [Ports], [Mqtt],
 * [Inverter] and [Rules] are handled apart. The last three are written only when the file has them
 * or a value differs from its default. An unreadable value leaves that field at its default.
 */
#include "config/Settings.h"

#include "config/IniFile.h"
#include "core/LocaleFormats.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

// The [BasicInfo] key names, spelled exactly as the file spells them. TDati copies them as caption
// defaults and then replaces index 13.
const std::array<const char*, 15> kBasicInfoKeys = {
    "AC Voltage",          "AC Frequency",          "PV Input Voltage",    "PV Input Corrent",
    "Battery Voltage",     "Battery Capacity",      "Charging Current",    "Discharge Current",
    "Output Frequency",    "Output Voltage",        "Output Apparent Power", "Output Active Power",
    "Load Percent",        "Inverter Heat Sink temperature", "Bus Voltage",
};

namespace {

// Caption defaults for Aux1..Aux6, paired by index with the units below.
constexpr std::array<const char*, 6> kAuxDefaults = {
    "Solar Energy (24h)", "Solar Power", "Line Energy (app)", "Line Energy (act)", "[A]Total Solar Energy",
    "[B]Total Line Energy",
};
constexpr std::array<const char*, 6> kUnitDefaults = {"kWh", "W", "kWh", "kWh", "kWh", "kWh"};
constexpr std::array<const char*, 4> kTimerLetters = {"A", "B", "C", "D"};
// [Ports] holds COM1 to COM29.
constexpr int kPortKeys = 29;
constexpr std::string_view kHidIdsKey = "HidIds";
constexpr std::string_view kMqttSection = "Mqtt";
constexpr std::string_view kInverterSection = "Inverter";
constexpr std::string_view kRulesSection = "Rules";
// A rule is in the file when its name key is, so that key is written even when empty.
constexpr std::string_view kRuleNameKey = "Name";

// Calls visit(section, key, field) for every setting, in the order the file is written.
// Load and save share this one list, so a key can never be read under one name and written
// under another.
template <typename Dati, typename Visit>
void visitSettings(Dati& d, Visit&& visit)
{
    visit("Main", "MeasTime", d.MeasTime);
    visit("Main", "UpdateLog", d.UpdateLog);
    visit("Main", "RefreshWeb", d.RefreshWeb);
    visit("Main", "COM PORT", d.ComPort);
    visit("Main", "COM PORT index", d.ComPortIndex);
    visit("Main", "AutoSearch", d.AutoSearch);
    visit("Main", "Baud rate", d.BaudRate);
    visit("Main", "Password", d.Password);
    visit("Main", "Ext view", d.ExtView);
    visit("Main", "AutoConnect", d.AutoConnect);
    visit("Main", "AutoReConnect", d.AutoReConnect);

    visit("Mail", "AuthRequired", d.AuthRequired);
    visit("Mail", "Username", d.MailUsername);
    visit("Mail", "Password", d.MailPassword);
    visit("Mail", "SMTP", d.Smtp);
    visit("Mail", "Port", d.MailPort);
    visit("Mail", "Address", d.Address);
    visit("Mail", "Url Proxy", d.UrlProxy);
    visit("Mail", "Port Proxy", d.PortProxy);
    visit("Mail", "ProxyRequired", d.ProxyRequired);
    visit("Mail", "Useinternal", d.Useinternal);

    visit("Http", "Port", d.HttpPort);
    visit("Http", "Title", d.Title);
    visit("Http", "ReqByWeb", d.ReqByWeb);

    // Timer keys come grouped by kind, A to D within each: "A", then "Anext", "A input", "Time A
    // ON" and so on.
    for (size_t i = 0; i < 4; ++i)
        visit("Timer", kTimerLetters[i], d.TimerEnabled[i]);
    for (size_t i = 0; i < 4; ++i)
        visit("Timer", std::string(kTimerLetters[i]) + "next", d.TimerNext[i]);
    for (size_t i = 0; i < 4; ++i)
        visit("Timer", std::string(kTimerLetters[i]) + " input", d.TimerInput[i]);
    for (size_t i = 0; i < 4; ++i)
        visit("Timer", "Time " + std::string(kTimerLetters[i]) + " ON", d.TimeOn[i]);
    for (size_t i = 0; i < 4; ++i)
        visit("Timer", "Time " + std::string(kTimerLetters[i]) + " OFF", d.TimeOff[i]);

    for (size_t i = 0; i < kBasicInfoKeys.size(); ++i)
        visit("BasicInfo", kBasicInfoKeys[i], d.BasicCaptions[i]);
    // Aux keys are numbered from 1, so index 0 is "Aux1".
    for (size_t i = 0; i < 6; ++i)
        visit("ComputedInfo", "Aux" + std::to_string(i + 1), d.Aux[i]);
    for (size_t i = 0; i < 6; ++i)
        visit("ComputedInfo", "UnitAux" + std::to_string(i + 1), d.UnitAux[i]);

    for (size_t i = 0; i < 5; ++i)
        visit("Trigger", "Out " + std::to_string(i + 1), d.Out[i]);
    visit("Trigger", "Err", d.Err);

    visit("Log", "Frequency", d.Frequency);
    visit("Log", "EachMonth", d.EachMonth);

    visit("LogIn", "LogComputed", d.LogComputed);
    visit("LogIn", "LogBasic", d.LogBasic);
    visit("LogIn", "LogEvent", d.LogEvent);
    visit("LogIn", "LogEnergy", d.LogEnergy);

    visit("Condition", "input", d.ConditionInput);
    visit("Condition", "output", d.ConditionOutput);
    visit("Condition", "Time", d.ConditionTime);
    visit("Condition", "ForceON", d.ForceON);

    visit("REBOOT", "Reboot", d.Reboot);
}

// The [Mqtt] keys, kept apart from visitSettings because the section is not always written.
template <typename Mqtt, typename Visit>
void visitMqttSettings(Mqtt& m, Visit&& visit)
{
    visit(kMqttSection, "Enabled", m.Enabled);
    visit(kMqttSection, "Host", m.Host);
    visit(kMqttSection, "Port", m.Port);
    visit(kMqttSection, "Username", m.Username);
    visit(kMqttSection, "Password", m.Password);
    visit(kMqttSection, "Tls", m.Tls);
    visit(kMqttSection, "CaFile", m.CaFile);
    visit(kMqttSection, "ClientId", m.ClientId);
    visit(kMqttSection, "TopicPrefix", m.TopicPrefix);
    visit(kMqttSection, "Retain", m.Retain);
    visit(kMqttSection, "Discovery", m.Discovery);
    visit(kMqttSection, "DiscoveryPrefix", m.DiscoveryPrefix);
    visit(kMqttSection, "AllowCommands", m.AllowCommands);
    visit(kMqttSection, "DeviceId", m.DeviceId);
}

// The [Inverter] keys, kept apart for the same reason.
template <typename Inverter, typename Visit>
void visitInverterSettings(Inverter& i, Visit&& visit)
{
    visit(kInverterSection, "MailFaults", i.MailFaults);
    visit(kInverterSection, "MailWarnings", i.MailWarnings);
    visit(kInverterSection, "Protocol", i.Protocol);
}

// The keys of rule `number` (1-based), "Rule<number><field>", kept apart for the same reason.
template <typename Texts, typename Visit>
void visitRuleTexts(Texts& rule, int number, Visit&& visit)
{
    // Rule 2 gives "Rule2Name", "Rule2Set" and so on.
    const std::string prefix = "Rule" + std::to_string(number);
    visit(kRulesSection, prefix + std::string(kRuleNameKey), rule.Name);
    visit(kRulesSection, prefix + "Set", rule.Set);
    visit(kRulesSection, prefix + "When", rule.When);
    visit(kRulesSection, prefix + "Hysteresis", rule.Hysteresis);
    visit(kRulesSection, prefix + "From", rule.From);
    visit(kRulesSection, prefix + "To", rule.To);
    visit(kRulesSection, prefix + "Days", rule.Days);
    visit(kRulesSection, prefix + "MinMinutes", rule.MinMinutes);
}

template <typename Rules, typename Visit>
void visitRuleSettings(Rules& r, Visit&& visit)
{
    // Enabled is visited even when there are no rules, so the section probe still looks for
    // [Rules].
    visit(kRulesSection, "Enabled", r.Enabled);
    int number = 1;
    for (auto& rule : r.Rules)
        visitRuleTexts(rule, number++, visit);
}

std::string ruleNameKey(int number)
{
    return "Rule" + std::to_string(number) + std::string(kRuleNameKey);
}

// Decimal, or hexadecimal after "$" or "0x", with one sign in front; the whole text must be
// the number.
std::optional<int> parseInteger(std::string_view text)
{
    bool negative = false;
    // One leading sign is taken off: "-$1F" gives -31, and "+0x10" gives 16.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    // The digits are read without a sign of their own, so no second sign gets in and the
    // sign is applied to a magnitude that is known to fit.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Empty digits ("0x", "-"), a digit the base lacks, trailing text, or a magnitude past 64 bits
    // all fail. from_chars on an unsigned type also refuses any further sign.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    // A negative may reach 2147483648, one more than the positive limit, so "-2147483648" still
    // fits.
    const std::uint64_t largest = negative ? std::uint64_t{1} << 31 : INT32_MAX;
    if (magnitude > largest)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    // Negation is done in 64 bits, where -2147483648 can be held, before narrowing to int.
    return static_cast<int>(negative ? -value : value);
}

std::optional<QTime> parseTimeOfDay(const std::string& text, const LocaleFormats& formats)
{
    // The 24-hour patterns come first. "7:05" fails the two with seconds and is read by "H:mm";
    // only text none of them takes goes to the locale's time format.
    for (const char* pattern : {"H:mm:ss", "H:m:s", "H:mm"}) {
        const QTime time = QTime::fromString(QString::fromStdString(text), pattern);
        if (time.isValid())
            return time;
    }
    return formats.parseLongTime(text);
}

// One overload per field type, chosen by the visit lists. A new field type needs an overload here
// and in SettingsWriter.
class SettingsReader {
public:
    SettingsReader(const IniFile& file, const LocaleFormats& formats, const QDate& today)
        : m_file(file), m_formats(formats), m_today(today)
    {
    }

    void operator()(std::string_view section, const std::string& key, std::string& field) const
    {
        // String values are taken as IniFile returns them, already trimmed; a missing key leaves
        // the default.
        if (const auto value = m_file.Value(section, key))
            field = *value;
    }
    void operator()(std::string_view section, const std::string& key, int& field) const
    {
        if (const auto value = m_file.Value(section, key))
            field = parseInteger(*value).value_or(field);
    }
    void operator()(std::string_view section, const std::string& key, bool& field) const
    {
        if (const auto value = m_file.Value(section, key)) {
            // Any nonzero number is true, "2" included. Text that is no number leaves the field
            // alone.
            if (const auto number = parseInteger(*value))
                field = *number != 0;
        }
    }
    void operator()(std::string_view section, const std::string& key, QDateTime& field) const
    {
        // An empty or unreadable time is midnight; whole seconds only.
        const auto value = m_file.Value(section, key);
        // A missing key keeps the field's own time, but a key that is present and unparsable gives
        // midnight.
        QTime time = value ? parseTimeOfDay(*value, m_formats).value_or(QTime(0, 0)) : field.time();
        // Rebuilding the time drops any milliseconds.
        time = QTime(time.hour(), time.minute(), time.second());
        // The date is always replaced by today's, whatever the field held.
        field = QDateTime(m_today, time);
    }

private:
    const IniFile& m_file;
    const LocaleFormats& m_formats;
    QDate m_today;
};

class SettingsWriter {
public:
    explicit SettingsWriter(IniFile& file) : m_file(file) {}

    void operator()(std::string_view section, const std::string& key, const std::string& field) const
    {
        m_file.SetValue(section, key, field);
    }
    void operator()(std::string_view section, const std::string& key, int field) const
    {
        m_file.SetValue(section, key, std::to_string(field));
    }
    void operator()(std::string_view section, const std::string& key, bool field) const
    {
        // Booleans are written as 1 and 0, which the reader's integer parse takes back.
        m_file.SetValue(section, key, field ? "1" : "0");
    }
    void operator()(std::string_view section, const std::string& key, const QDateTime& field) const
    {
        // Only the time of day is stored, in 24-hour form, which the first pattern of
        // parseTimeOfDay reads back.
        m_file.SetValue(section, key, field.time().toString("HH:mm:ss").toStdString());
    }

private:
    IniFile& m_file;
};

// Writes a rule's keys: an empty text is a key the file does not have, so it is taken out
// rather than written empty; the name key alone always stays, as it marks the rule.
class RuleWriter {
public:
    // Strings go through the rule filter below; the bool overload serves the section's Enabled
    // key.
    explicit RuleWriter(IniFile& file) : m_file(file), m_writer(file) {}

    void operator()(std::string_view section, const std::string& key, bool field) const { m_writer(section, key, field); }
    void operator()(std::string_view section, const std::string& key, const std::string& field) const
    {
        // The name key is told apart by its suffix: an empty "Rule3Name" is kept, while an empty
        // "Rule3Days" is removed.
        if (field.empty() && !key.ends_with(kRuleNameKey))
            m_file.RemoveKey(section, key);
        else
            m_writer(section, key, field);
    }

private:
    IniFile& m_file;
    SettingsWriter m_writer;
};

// The rules run from Rule1 to the first number without a name key.
void readRules(const IniFile& file, RuleSettings& rules, const SettingsReader& reader)
{
    rules.Rules.clear();
    // Counting stops at the first gap. With Rule1Name, Rule2Name and Rule4Name present, only two
    // rules are read and Rule4 is ignored.
    for (int number = 1; file.Value(kRulesSection, ruleNameKey(number)); ++number)
        rules.Rules.emplace_back();
    // The empty entries are then filled key by key, along with Enabled.
    visitRuleSettings(rules, reader);
}

void writeRules(IniFile& file, const RuleSettings& rules)
{
    visitRuleSettings(rules, RuleWriter(file));
    // The rules taken out since the file was written leave no keys behind.
    RuleTexts gone;
    // gone only supplies the key names; this lambda erases each key whatever its value.
    const auto remove = [&](std::string_view section, const std::string& key, const std::string&) {
        file.RemoveKey(section, key);
    };
    // Numbers past the current count are cleared up to the first missing name key. A file with
    // three rules, saved with one, loses every Rule2 and Rule3 key.
    for (int number = static_cast<int>(rules.Rules.size()) + 1; file.Value(kRulesSection, ruleNameKey(number));
         ++number)
        visitRuleTexts(gone, number, remove);
}

struct FileContent {
    std::string Text;
    SettingsFileState State = SettingsFileState::Read;
    std::string Problem;
};

FileContent unreadable(const std::string& path, const std::string& why)
{
    return {{}, SettingsFileState::Unreadable, "cannot read the settings file " + path + ": " + why};
}

// The whole file. Opened without waiting: a pipe or a device would hold the reading thread
// for as long as nobody writes to it, so anything but a plain file is refused.
FileContent readWholeFile(const std::string& path)
{
    // O_NONBLOCK lets the open of a FIFO with no writer return at once, so it reaches the type
    // check below and is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as Missing; any other open failure is Unreadable.
        if (errno == ENOENT)
            return {{}, SettingsFileState::Missing, "the settings file " + path + " does not exist"};
        return unreadable(path, std::strerror(errno));
    }
    FileContent content;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        content = unreadable(path, std::strerror(errno));
    } else if (S_ISDIR(info.st_mode)) {
        content = unreadable(path, std::strerror(EISDIR));
    } else if (!S_ISREG(info.st_mode)) {
        content = unreadable(path, "it is no plain file");
    } else {
        char chunk[8192];
        for (;;) {
            const ssize_t count = ::read(fd, chunk, sizeof chunk);
            if (count > 0) {
                content.Text.append(chunk, static_cast<size_t>(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                content = unreadable(path, std::strerror(errno));
                break;
            }
        }
    }
    ::close(fd);
    // The descriptor has been closed on every path that opened it. A Missing or Unreadable result
    // carries empty text.
    return content;
}

// Whether the file has a section of ours: a file without one is no settings file (an empty
// file, one cut off before its first section, something else written over it).
bool holdsKnownSection(const IniFile& file)
{
    // [Ports] is in no visit list, so it is checked by itself.
    bool known = file.HasSection("Ports");
    const auto look = [&](std::string_view section, const auto&, const auto&) { known = known || file.HasSection(section); };
    // A default TDati is enough, because only the section names from the visit lists are used,
    // never the values.
    const TDati probe;
    visitSettings(probe, look);
    visitMqttSettings(probe.Mqtt, look);
    visitInverterSettings(probe.Inverter, look);
    visitRuleSettings(probe.Rules, look);
    return known;
}

} // namespace

// Field initialisers set the rest; the constructor fills only what depends on the key tables and
// on today.
TDati::TDati(const QDate& today)
{
    for (size_t i = 0; i < BasicCaptions.size(); ++i)
        BasicCaptions[i] = kBasicInfoKeys[i];
    // The "Inverter Heat Sink temperature" caption defaults to a shorter text than its key.
    BasicCaptions[13] = "Inverter HS Temperature";
    for (size_t i = 0; i < Aux.size(); ++i) {
        Aux[i] = kAuxDefaults[i];
        UnitAux[i] = kUnitDefaults[i];
    }
    for (auto& time : TimeOn)
        time = QDateTime(today, QTime(0, 0));
    for (auto& time : TimeOff)
        time = QDateTime(today, QTime(0, 0));
}

std::string SettingsFilePath(const std::string& executablePath)
{
    const auto slash = executablePath.rfind('/');
    const auto dot = executablePath.rfind('.');
    // A dot counts as an extension only after the last slash and not right after it. "/opt/q/.run"
    // gives "/opt/q/.run.INI", "/a.b/run" gives "/a.b/run.INI", and "x.v2.bin" gives "x.v2.INI".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? executablePath.substr(0, dot) : executablePath) + ".INI";
}

SettingsFileRead ReadSettingsFile(const std::string& path, const LocaleFormats& formats, const QDate& today)
{
    // Starts from the defaults, so every state but Read returns them unchanged.
    SettingsFileRead read{TDati(today), SettingsFileState::Read, {}};
    FileContent content = readWholeFile(path);
    read.State = content.State;
    read.Problem = std::move(content.Problem);
    if (read.State != SettingsFileState::Read)
        return read;
    const IniFile file = IniFile::Parse(content.Text);
    if (!holdsKnownSection(file)) {
        // Whether the text is only whitespace picks between the two messages; both give
        // NoSettings.
        const bool blank = std::all_of(content.Text.begin(), content.Text.end(),
                                       [](unsigned char c) { return std::isspace(c) != 0; });
        read.State = SettingsFileState::NoSettings;
        read.Problem = "the settings file " + path + (blank ? " is empty" : " holds no settings Quorvane knows");
        return read;
    }
    TDati& settings = read.Settings;
    visitSettings(settings, SettingsReader(file, formats, today));
    for (int number = 1; number <= kPortKeys; ++number) {
        // Empty device names are skipped, so a blank "COM3=" leaves no entry.
        if (const auto device = file.Value("Ports", "COM" + std::to_string(number)); device && !device->empty())
            settings.Ports[number] = *device;
    }
    // A missing HidIds key reads as empty, the same as one written empty.
    settings.HidIds = file.Value("Ports", kHidIdsKey).value_or("");
    visitMqttSettings(settings.Mqtt, SettingsReader(file, formats, today));
    // An out-of-range MQTT port falls back to the MqttSettings default rather than being kept.
    if (settings.Mqtt.Port < 1 || settings.Mqtt.Port > 65535)
        settings.Mqtt.Port = MqttSettings{}.Port;
    visitInverterSettings(settings.Inverter, SettingsReader(file, formats, today));
    readRules(file, settings.Rules, SettingsReader(file, formats, today));
    return read;
}

TDati LoadSettings(const std::string& path, const LocaleFormats& formats, const QDate& today)
{
    // The state and problem are dropped, so a missing or foreign file yields plain defaults.
    return ReadSettingsFile(path, formats, today).Settings;
}

FileWriteError SaveSettings(const std::string& path, const TDati& settings)
{
    // Only the text of the read is used. A missing or unreadable file parses as empty, so the save
    // writes every key into a new file.
    IniFile file = IniFile::Parse(readWholeFile(path).Text);
    visitSettings(settings, SettingsWriter(file));
    for (int number = 1; number <= kPortKeys; ++number) {
        const std::string key = "COM" + std::to_string(number);
        // A port with no mapping or an empty device has its key removed. Map entries outside 1..29
        // are never written.
        if (const auto mapped = settings.Ports.find(number); mapped != settings.Ports.end() && !mapped->second.empty())
            file.SetValue("Ports", key, mapped->second);
        else
            file.RemoveKey("Ports", key);
    }
    // A file that never had the key does not get it.
    if (settings.HidIds.empty())
        file.RemoveKey("Ports", kHidIdsKey);
    else
        file.SetValue("Ports", kHidIdsKey, settings.HidIds);
    // Sections a file did not have are added only once they hold something but defaults, so
    // files written before them stay as they were.
    if (file.HasSection(kMqttSection) || settings.Mqtt != MqttSettings{})
        visitMqttSettings(settings.Mqtt, SettingsWriter(file));
    // HasSection sees the file as read, so a section that is already there is kept up to date even
    // when every value is back at its default.
    if (file.HasSection(kInverterSection) || settings.Inverter != InverterSettings{})
        visitInverterSettings(settings.Inverter, SettingsWriter(file));
    if (file.HasSection(kRulesSection) || settings.Rules != RuleSettings{})
        writeRules(file, settings.Rules);
    return WriteFileAtomically(path, file.Serialize());
}

int MeasuringIntervalMs(int measTime)
{
    static constexpr std::array<int, 8> kIntervals = {1000, 2000, 5000, 10000, 20000, 60000, 600000, 3600000};
    // Choice 2 gives 5000 ms and 7 gives 3600000, while -1 or 8 give 0.
    return measTime >= 0 && measTime < static_cast<int>(kIntervals.size()) ? kIntervals[static_cast<size_t>(measTime)] : 0;
}

} // namespace quorvane
