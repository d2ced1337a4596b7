// The connect sequence without its windows: build the channel from the port
// settings, raise RTS and DTR, run the initial "ATE1" exchange, find the
// module family, identify the module and answer a SIM PIN request.
//
// From the moment the port is open the receive thread reads it (ConnectIo::
// startReading): it shows and logs everything the module sends, and hands
// the sequence the replies to its commands. What the sequence shows itself
// goes through the ConnectIo it is given: the terminal printer (its own
// lines), the message funnel (boxes) and the progress line. The connection controller runs it on
// a worker thread that holds the exchange lock, turns each of these calls
// into a queued call to the GUI thread (none waits for it: a box needs no
// answer here, every box of the sequence has an OK button only), and
// switches the windows from the outcome. A Disconnect meanwhile (the cancel
// hook) ends the sequence at once.
#pragma once

#include "app/core/Identify.h"
#include "app/core/SimPinStep.h"
#include "terminal/core/PortLost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CChannel;
class CChannelConfig;

struct ConnectIo {
    // Builds the channel; by default `new CChannel(&config)`.
    std::function<std::unique_ptr<CChannel>(const CChannelConfig&)> makeChannel;
    // Prints bytes in the terminal (Text view, Hex view, log).
    TerminalPrinter print;
    // Shows the identity texts once the module is identified, before the
    // SIM PIN step (not called when the initial commands are off).
    std::function<void(const IdentityTexts&, const ModuleState&)> showIdentity;
    // Shows an exclamation box (the main dialog passes the message funnel).
    std::function<void(const std::string&)> box;
    // How far the sequence got: "Connecting <port>: <step>".
    std::function<void(const std::string&)> progress;
    // True once the connect is to end now (a Disconnect); nothing more is
    // written to the module and no box comes.
    std::function<bool()> cancelled;
    // The port is open (the channel has its reader): the receive thread
    // reads it from now on, for the rest of the connection. Called on the
    // sequence's thread before its first command.
    std::function<void(CChannel&)> startReading;
    // The connect ends without a connection: the reading ends before the
    // channel goes (returns once the receive thread has left it).
    std::function<void()> stopReading;
};

// Texts of the boxes and terminal lines.
inline constexpr const char* kTimeoutBox = "Timeout\nNo Response while expecting \"OK\"";
inline constexpr const char* kTimeoutLine = " - - - Timeout - - - \r\n";
// The SIM PIN step's texts are in SimPinStep.h.

// The port text of the Settings dialog's bridge entry: only this selects the
// SPI bridge. A device path never does, though the stable names of many
// USB-serial adapters contain "FTDI" ("/dev/serial/by-id/usb-FTDI_...").
// The bridge is then the entry settings.m_nFtdiDevice of the bridge list
// (BridgeList.h): the connect prints the list ("Dev <n>:" and
// "  Description=<text>" per entry), refuses a number outside it, and opens
// that entry by its place on the bus.
inline constexpr const char* kBridgePortName = "FTDI(SPI)";
bool IsBridgePort(const std::string& port);

// The box of a connect without a port.
inline constexpr const char* kNoPortChosenBox =
    "No port is chosen.\n\nChoose or type the module's port in the Settings dialog "
    "(a device path such as /dev/ttyUSB0).";
// The box when a serial port cannot be opened begins with these words and
// the port; the bridge's with the second.
inline constexpr const char* kOpenFailedLine = "Cannot open the serial port";
inline constexpr const char* kBridgeOpenFailedLine = "Cannot open the SPI bridge";
// The box text for a channel on `port` that did not open: "Cannot open the
// serial port <port>", then on the next line the reason the device gave
// ("No such file or directory", "Device or resource busy", a refused
// speed), or else the step that failed. For the bridge: "Cannot open the
// SPI bridge: " and the step that failed (the bridge's own text), then the
// reason when there is one.
std::string OpenFailureText(CChannel* channel, const std::string& port);
// How long the initial "ATE1" waits for its answer, each time it is sent.
inline constexpr long long kInitialAnswerMs = 2000;
// The box of a module that answered neither form of "ATE1" on `port`: the
// port, how often "ATE1" went and how long it waited (`asks` times
// kInitialAnswerMs), and what to try: the line speed (`speed`, "" for the
// SPI bridge), another port, or a connect without the initial AT commands.
std::string TimeoutBoxText(const std::string& port, const std::string& speed = "", int asks = 2);

// Fills the configuration from the settings (serial channel; the connect
// turns it into the bridge's when the port is the bridge entry).
void FillChannelConfig(const ConnectSettings& settings, CChannelConfig& config);

struct ConnectOutcome {
    std::unique_ptr<CChannel> channel; // null when the connect failed
    IdentityTexts texts;               // what to show (nothing when the initial commands are off)
    bool cancelled = false;            // ended by the cancel hook
    bool portLost = false;             // the port went away during the sequence
    std::string lostReason;            // why ("hang-up", or the system's text)
    // The stored SIM PIN was held back (SimPinGuard.h): the box that says
    // why and offers to send it once, shown once the connection is up.
    std::string pinOffer;
};

// Runs the sequence from building the channel to the PIN step. On failure the
// boxes and terminal lines have been shown and no channel is returned; a
// cancelled sequence and one whose port was lost show nothing more (the
// caller reports the loss) and return no channel either.
ConnectOutcome RunConnectSequence(const ConnectSettings& settings, ModuleState& state, ConnectIo& io);
