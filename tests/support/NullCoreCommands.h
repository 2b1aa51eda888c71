/*
 * Gives the core's command face empty bodies, so a fake derives from it and overrides only the
 * calls its test looks at. Calls that hand over a callback drop it here; a fake that answers them
 * uses answerLater to reply as the core would, later on the context's thread.
 */
#pragma once

// A command face that does nothing: fakes derive from it and override what their test looks at.
#include "face/CoreCommands.h"

#include <QDate>
#include <QObject>

namespace quorvane::testsupport {

class NullCoreCommands : public CoreCommands {
public:
    void Begin() override {}
    void ToggleConnection() override {}
    void CheckConnection() override {}
    void RequestStatus(const UnitIdentity&) override {}
    void SetOutputPriority(OutputPriority, const UnitIdentity&) override {}
    void ChangeChargerSetting(ChargerSetting, double, const UnitIdentity&) override {}
    void ChangeChargerSettingRemotely(ChargerSetting, double, const UnitIdentity&, const std::string&) override {}
    void SetTestMode(bool) override {}
    void RequestedByWebClicked(bool) override {}
    void SetRequestedByWeb(bool) override {}
    void ClearMemo() override {}
    void ApplySettings(const TDati&) override {}
    void ReloadSettings() override {}
    void SetShowAllErrors(bool) override {}
    void SetServerEnabled(bool) override {}
    void SendTestMail() override {}
    void NoteEvent(const std::string&) override {}
    void Close() override {}
    // The outcome callback is dropped, so the caller is never told how the form went.
    void ApplyTimerForm(const TimerFormPost&, const std::string&, QObject*, std::function<void(TimerFormOutcome)>) override {}
    void SwitchOutputs(const std::array<bool, 8>&, const std::string&) override {}
    void RecordPageRequests(std::vector<ClientPageRequests>) override {}
    // None of the Fetch and List calls below calls its callback; a test that waits for one needs
    // an override.
    void FetchSettings(QObject*, std::function<void(const TDati&)>) override {}
    void ListHidDevices(QObject*, std::function<void(const std::vector<HidrawDevice>&)>) override {}
    void ListSerialDevices(QObject*, std::function<void(const std::vector<StableSerialName>&)>) override {}
    void FetchMemoLines(QObject*, std::function<void(const std::vector<std::string>&)>) override {}
    void FetchDayHistory(QDate, std::size_t, QObject*, std::function<void(const DayHistory&)>) override {}
    void FetchMonthHistory(QDate, QObject*, std::function<void(const MonthHistory&)>) override {}

protected:
    // Answers on `context`'s thread, after the work queued before, as the core does.
    template <typename Done, typename Value>
    static void answerLater(QObject* context, Done done, Value value)
    {
        // A queued connection posts the lambda to context's event loop even when the caller runs
        // on that thread, so done runs only after the events already queued; done and value are
        // moved into it.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), value = std::move(value)] { done(value); }, Qt::QueuedConnection);
    }
};

} // namespace quorvane::testsupport
