#pragma once

namespace quorvane {

// How the test mail from the settings dialog is going; the dialog says it in its own words.
enum class TestMailProgress {
    NotAsked,          // no test mail yet
    Trying,            // asked for, no outcome yet
    Sent,              // the server (or the recipient's mail exchanger) took it
    ServerUnreachable, // no connection to the configured server
    Failed,            // refused, or no mail exchanger took it
};

} // namespace quorvane
