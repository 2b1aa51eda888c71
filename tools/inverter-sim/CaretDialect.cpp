/*
 * Turns one simulated unit, held as the fields of "(" family replies, into "^" family replies, and
 * turns "^" settings into "(" commands. CaretData picks a builder by query; the builders read
 * 1-based fields with numberAt, format them with digits or tenths and join them with commas.
 * CaretParallelData does the same from a space-split "QPGS" payload. ParenCommandsOfCaretSetting
 * checks a setting's exact shape and rebuilds the matching "(" commands, writing volts through
 * voltsOf. A missing or unparsable field reads as 0, so even a sparse scenario yields replies of
 * full length.
 */
#include "CaretDialect.h"

#include "core/NumberText.h"

#include <cmath>
#include <cstdio>

namespace quorvane::sim {

namespace {

// The main-values fields the caret replies are made from (1-based), and the status bits'
// characters (b7 first): load on, charging, charging from the sun, from the line.
constexpr int kStatusBitsField = 17;
// These are 0-based character positions within the status bits field's text, not bit numbers.
constexpr std::size_t kLoadOnBit = 3, kChargingBit = 5, kSolarChargingBit = 6, kLineChargingBit = 7;

// The caret family's warning flags in their order, as bits of the "(" family's warning
// status: line fail, output short, over temperature, fan locked, battery high, battery low,
// battery under, overload, EEPROM, power limit, PV1 high, PV2 high, tracker 1 and 2 overload,
// battery too low for charger 1 and 2, and one more that no document names.
constexpr int kFlagBits[] = {5, 6, 9, 10, 11, 12, 14, 16, 17, 25, 26, 26, 27, 27, 29, 29, -1};

// Field numbers are 1-based; field 0 wraps to a huge index and, like any field past the end or any
// text ParseNumber rejects, reads as 0.
double numberAt(const std::vector<std::string>& fields, int field)
{
    const auto index = static_cast<std::size_t>(field - 1);
    return index < fields.size() ? ParseNumber(fields[index]).value_or(0.0) : 0.0;
}

std::string digits(double value, int width)
{
    char text[48];
    // The value is rounded to nearest, negatives become 0, and the result is zero-padded to at
    // least width characters; wider values are not cut, so digits(7, 3) is "007" and digits(12345,
    // 3) is "12345".
    std::snprintf(text, sizeof text, "%0*ld", width, std::lround(std::max(0.0, value)));
    return text;
}

std::string tenths(double value, int width)
{
    // Scales by ten before padding: tenths(23.0, 4) gives digits(230, 4), which is "0230".
    return digits(value * 10.0, width);
}

char bitAt(const std::string& bits, std::size_t index)
{
    // Bits past the end of the text read as '0', so an empty bits field means every flag is off.
    return index < bits.size() ? bits[index] : '0';
}

std::string join(const std::vector<std::string>& fields)
{
    std::string text;
    for (const std::string& field : fields)
        text += (text.empty() ? "" : ",") + field;
    return text;
}

std::string statusData(const ParenUnit& unit)
{
    const auto& m = unit.MainFields;
    // Without field 17 the bits text is empty, and every bitAt on it yields '0'.
    const std::string bits = static_cast<std::size_t>(kStatusBitsField) <= m.size() ? m[kStatusBitsField - 1] : "";
    // PV power is derived rather than read: fields 13 and 14 of 5 and 300 give digits(1500, 4),
    // which is "1500".
    const double pvWatts = numberAt(m, 13) * numberAt(m, 14);
    // The second input's reply: current, voltage, power.
    const std::vector<std::string> second = [&unit] {
        // Unlike splitOnSpaces, every space starts a new field, so two spaces in a row leave an
        // empty field that numberAt reads as 0; the single initial field means back() is always
        // valid.
        std::vector<std::string> fields(1);
        for (const char c : unit.SecondPv) {
            if (c == ' ')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        return fields;
    }();
    const double pv2Volts = unit.SecondPv.empty() ? 0.0 : numberAt(second, 2);
    const double pv2Watts = unit.SecondPv.empty() ? 0.0 : numberAt(second, 3);
    // Charging needs both the bit and a positive field 10, and it wins over discharging in the
    // reply below, where charging gives "1", discharging "2" and neither "0".
    const bool charging = bitAt(bits, kChargingBit) == '1' && numberAt(m, 10) > 0;
    const bool discharging = numberAt(m, 16) > 0;
    // In the reply, line charging gives "1", otherwise a positive field 6 gives "2", and otherwise
    // the reply is "0".
    const bool lineCharging = bitAt(bits, kLineChargingBit) == '1';
    return join({
        tenths(numberAt(m, 1), 4), tenths(numberAt(m, 2), 3), tenths(numberAt(m, 3), 4), tenths(numberAt(m, 4), 3),
        digits(numberAt(m, 5), 4), digits(numberAt(m, 6), 4), digits(numberAt(m, 7), 3), tenths(numberAt(m, 9), 3),
        tenths(numberAt(m, 15), 3), "000", digits(numberAt(m, 16), 3), digits(numberAt(m, 10), 3),
        digits(numberAt(m, 11), 3), digits(numberAt(m, 12), 3), "000", "000", digits(pvWatts, 4), digits(pv2Watts, 4),
        tenths(numberAt(m, 14), 4), tenths(pv2Volts, 4), "0",
        bitAt(bits, kSolarChargingBit) == '1' ? "2" : "1", unit.SecondPv.empty() ? "0" : "1",
        bitAt(bits, kLoadOnBit) == '1' ? "1" : "0", charging ? "1" : discharging ? "2" : "0",
        lineCharging ? "1" : numberAt(m, 6) > 0 ? "2" : "0", numberAt(m, 1) > 100 ? "1" : "0", "0",
    });
}

// The other family's priority codes as this one's: output 1 (solar first) is 0, 2 (SBU) 1;
// charger 1 (solar first) is 0, 2 (solar and utility) 1, 3 (solar only) 2. Utility first, which
// this family lacks, reads as the nearest: solar first, solar and utility.
std::string outputPriorityCode(double parenCode)
{
    // Only a code rounding to 2 gives "1"; any other value, including a missing field's 0, gives
    // "0".
    return std::lround(parenCode) == 2 ? "1" : "0";
}

std::string chargerPriorityCode(double parenCode)
{
    // Any code other than 1 or 3 gives "1", so a missing field that reads as 0 comes out as solar
    // and utility.
    switch (std::lround(parenCode)) {
    case 1: return "0";
    case 3: return "2";
    default: return "1";
    }
}

std::string ratingsData(const ParenUnit& unit)
{
    const auto& r = unit.RatedFields;
    // The "(" fields are not read in order: field 23 fills the tenth slot between fields 9 and 10,
    // and fields 19 to 22 go unused.
    return join({
        tenths(numberAt(r, 1), 4), tenths(numberAt(r, 2), 3), tenths(numberAt(r, 3), 4), tenths(numberAt(r, 4), 3),
        tenths(numberAt(r, 5), 3), digits(numberAt(r, 6), 4), digits(numberAt(r, 7), 4), tenths(numberAt(r, 8), 3),
        tenths(numberAt(r, 9), 3), tenths(numberAt(r, 23), 3), tenths(numberAt(r, 10), 3), tenths(numberAt(r, 11), 3),
        tenths(numberAt(r, 12), 3), digits(numberAt(r, 13), 1), digits(numberAt(r, 14), 3), digits(numberAt(r, 15), 3),
        digits(numberAt(r, 16), 1), outputPriorityCode(numberAt(r, 17)), chargerPriorityCode(numberAt(r, 18)), "9", "0",
        "0", "0", "0", unit.SecondPv.empty() ? "1" : "2", "00",
    });
}

std::string modeCode(char letter)
{
    switch (letter) {
    case 'P': return "00";
    case 'S': return "01";
    case 'L': return "05";
    case 'B': return "03";
    case 'F': return "04";
    // Letters without a case read the same as 'S'.
    default: return "01";
    }
}

std::string faultData(const ParenUnit& unit)
{
    // The first field is "01" only in mode 'F'. One field follows for each kFlagBits entry, and -1
    // entries always give "0".
    std::vector<std::string> fields{unit.ModeLetter == 'F' ? "01" : "00"};
    for (const int bit : kFlagBits)
        fields.emplace_back(bit >= 0 && bitAt(unit.WarningBits, static_cast<std::size_t>(bit)) == '1' ? "1" : "0");
    return join(fields);
}

std::string stepsData(const std::vector<int>& amperes)
{
    std::vector<std::string> fields;
    // Each step becomes three digits, so {10, 20} becomes "010,020".
    for (const int step : amperes)
        fields.push_back(digits(step, 3));
    return join(fields);
}

bool allDigits(std::string_view text, std::size_t count)
{
    // The length must match exactly, so "20245" fails a four-digit check.
    return text.size() == count && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "564" -> "56.4", "000" -> "00.0": as the other family's commands write volts.
std::string voltsOf(std::string_view tenthsText)
{
    // Callers pass three checked digits, so the result runs from "00.0" to "99.9"; integer
    // division and remainder split off the tenths.
    const long tenthsValue = std::lround(TextToDouble(tenthsText));
    char text[48];
    std::snprintf(text, sizeof text, "%02ld.%ld", tenthsValue / 10, tenthsValue % 10);
    return text;
}

std::vector<std::string> splitOnSpaces(std::string_view text)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0; start < text.size();) {
        // Runs of spaces yield no empty fields here, since a field is only added when end passes
        // start.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

} // namespace

std::optional<std::string> CaretParallelData(std::string_view query, std::string_view parenPayload)
{
    const std::vector<std::string> p = splitOnSpaces(parenPayload);
    // A field past the end of the payload reads as empty text.
    const auto text = [&p](int field) { return static_cast<std::size_t>(field - 1) < p.size() ? p[field - 1] : ""; };
    if (query.starts_with("PRI")) {
        std::string serial = text(2).substr(0, 20);
        // A serial that is empty or all zeros means no unit, which is sent as "0", length "00" and
        // twenty zeros; "ABC" gives "1", "03" and "ABC" followed by seventeen zeros.
        const bool exists = serial.find_first_not_of('0') != std::string::npos;
        if (!exists)
            serial.clear();
        // The other family's charger priority 1..3 is this family's 0..2.
        const double priority = std::max(0.0, numberAt(p, 22) - 1.0);
        return join({exists ? "1" : "0", digits(static_cast<double>(serial.size()), 2),
                     serial + std::string(20 - serial.size(), '0'), digits(priority, 1), digits(numberAt(p, 23), 3),
                     digits(numberAt(p, 25), 3), digits(numberAt(p, 21), 1)});
    }
    if (query.starts_with("PGS")) {
        const std::string bits = text(20);
        // Each PV power is a product of two fields: 15 with 26, and 28 with 29.
        const double pvWatts = numberAt(p, 15) * numberAt(p, 26);
        const double pv2Watts = numberAt(p, 28) * numberAt(p, 29);
        const bool charging = numberAt(p, 13) > 0;
        return join({
            text(1) == "1" ? "1" : "0", modeCode(text(3).empty() ? 'S' : text(3)[0]).substr(1), digits(numberAt(p, 4), 2),
            tenths(numberAt(p, 5), 4), tenths(numberAt(p, 6), 3), tenths(numberAt(p, 7), 4), tenths(numberAt(p, 8), 3),
            digits(numberAt(p, 9), 4), digits(numberAt(p, 10), 4), digits(numberAt(p, 17), 5), digits(numberAt(p, 18), 5),
            digits(numberAt(p, 11), 3), digits(numberAt(p, 19), 3), tenths(numberAt(p, 12), 3), digits(numberAt(p, 27), 3),
            digits(numberAt(p, 13), 3), digits(numberAt(p, 16), 3), digits(numberAt(p, 14), 3), digits(pvWatts, 4),
            digits(pv2Watts, 4), tenths(numberAt(p, 15), 4), tenths(numberAt(p, 28), 4),
            bitAt(bits, 2) == '1' ? "2" : "1", pv2Watts > 0 ? "1" : "0", bitAt(bits, 6) == '1' ? "1" : "0",
            charging ? "1" : numberAt(p, 27) > 0 ? "2" : "0", bitAt(bits, 1) == '1' ? "1" : "2", "0", "030",
        });
    }
    return std::nullopt;
}

std::optional<std::string> CaretData(std::string_view query, const ParenUnit& unit)
{
    // These replies are fixed text and do not depend on the unit.
    if (query == "PI")
        return "18";
    if (query == "ID") {
        std::string serial = unit.SerialNumber.substr(0, 20);
        // Two digits give the serial's length, then the serial padded with '0' to twenty
        // characters: "ABC" gives "03ABC" followed by seventeen zeros.
        return digits(static_cast<double>(serial.size()), 2) + serial + std::string(20 - serial.size(), '0');
    }
    if (query == "VFW")
        return "07601,08028,00000";
    if (query == "GS")
        return statusData(unit);
    if (query == "PIRI")
        return ratingsData(unit);
    if (query == "MOD")
        return modeCode(unit.ModeLetter);
    if (query == "FWS")
        return faultData(unit);
    if (query == "FLAG")
        return "1,1,1,0,0,1,0,1,0";
    // With no steps the query counts as unknown and gets no data.
    if (query == "MCHGCR" && !unit.ChargingSteps.empty())
        return stepsData(unit.ChargingSteps);
    if (query == "MUCHGCR" && !unit.UtilityChargingSteps.empty())
        return stepsData(unit.UtilityChargingSteps);
    // The energy counters, in Wh as real units count: a total, a year, a month, a day.
    if (query == "ET")
        return "00802946";
    // The suffix must be all digits of the exact count, so "EY2024" is answered and "EY24" gets no
    // data.
    if (query.starts_with("EY") && allDigits(query.substr(2), 4))
        return "00558005";
    if (query.starts_with("EM") && allDigits(query.substr(2), 6))
        return "00046500";
    if (query.starts_with("ED") && allDigits(query.substr(2), 8))
        return "00003537";
    return std::nullopt;
}

std::optional<std::vector<std::string>> ParenCommandsOfCaretSetting(std::string_view setting)
{
    const auto after = [setting](std::string_view letters) -> std::optional<std::string_view> {
        if (!setting.starts_with(letters))
            return std::nullopt;
        return setting.substr(letters.size());
    };
    // Only "POP0" and "POP1" are accepted: "POP0" becomes "POP01" and "POP1" becomes "POP02", and
    // anything else after "POP" falls through.
    if (const auto code = after("POP"); code && (*code == "0" || *code == "1"))
        return std::vector<std::string>{*code == "0" ? "POP01" : "POP02"};
    // The machine's number first; this unit is machine 0, another unit of a parallel system
    // takes the other family's command that carries its id.
    if (setting.size() > 5 && setting[3] >= '1' && setting[3] <= '9' && setting[4] == ',' && setting.starts_with("PCP")
        && setting.size() == 6 && setting[5] >= '0' && setting[5] <= '2')
        return std::vector<std::string>{"PPCP" + std::string(1, setting[3]) + "0" + std::to_string(setting[5] - '0' + 1)};
    // Machine 0 fails the first-digit check here and is handled by the "MCHGC0," and "MUCHGC0,"
    // cases below. For example, "MCHGC3,100" becomes "MNCHGC3100".
    for (const auto& [caret, paren] : {std::pair{"MCHGC", "MNCHGC"}, std::pair{"MUCHGC", "MUCHGC"}}) {
        const auto rest = after(caret);
        if (rest && rest->size() == 5 && (*rest)[0] >= '1' && (*rest)[0] <= '9' && (*rest)[1] == ','
            && allDigits(rest->substr(2), 3)) {
            const std::string amperes(rest->substr(2));
            // Two digits where they fit, as the other family's command for the utility current.
            const bool twoDigits = std::string_view(caret) == "MUCHGC" && amperes[0] == '0';
            return std::vector<std::string>{std::string(paren) + (*rest)[0] + (twoDigits ? amperes.substr(1) : amperes)};
        }
    }
    // The code is shifted up by one, so "PCP0,2" becomes "PCP03".
    if (const auto rest = after("PCP0,"); rest && (*rest == "0" || *rest == "1" || *rest == "2"))
        return std::vector<std::string>{"PCP0" + std::to_string((*rest)[0] - '0' + 1)};
    if (const auto rest = after("MCHGC0,"); rest && allDigits(*rest, 3))
        return std::vector<std::string>{"MCHGC" + std::string(*rest)};
    if (const auto rest = after("MUCHGC0,"); rest && allDigits(*rest, 3))
        return std::vector<std::string>{"MUCHGC" + std::string(*rest)};
    // For example, "PSDV480" becomes "PSDV48.0".
    if (const auto rest = after("PSDV"); rest && allDigits(*rest, 3))
        return std::vector<std::string>{"PSDV" + voltsOf(*rest)};
    // Exactly one digit is accepted, and it is padded: "PBT1" becomes "PBT01".
    if (const auto rest = after("PBT"); rest && allDigits(*rest, 1))
        return std::vector<std::string>{"PBT0" + std::string(*rest)};
    // Two voltages in one: bulk and float; back to the line and back to the battery.
    if (const auto rest = after("MCHGV"); rest && rest->size() == 7 && (*rest)[3] == ',' && allDigits(rest->substr(0, 3), 3)
                                          && allDigits(rest->substr(4), 3))
        return std::vector<std::string>{"PCVV" + voltsOf(rest->substr(0, 3)), "PBFT" + voltsOf(rest->substr(4))};
    // For example, "BUCD440,480" becomes "PBCV44.0" and "PBDV48.0".
    if (const auto rest = after("BUCD"); rest && rest->size() == 7 && (*rest)[3] == ',' && allDigits(rest->substr(0, 3), 3)
                                         && allDigits(rest->substr(4), 3))
        return std::vector<std::string>{"PBCV" + voltsOf(rest->substr(0, 3)), "PBDV" + voltsOf(rest->substr(4))};
    return std::nullopt;
}

} // namespace quorvane::sim
