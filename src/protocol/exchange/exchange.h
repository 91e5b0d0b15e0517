// Exchanges with the sensor: the receive notification, the reply wait, raw
// replies, the dummy frame and the line check.
//
// One exchange is in flight at a time. A sender discards stale input, builds its
// frame in szWriteBuf, clears rx_flag, writes, and waits in the event loop
// until the notification has decoded the reply into pp or TIMEOUT has passed.
//
// The protocol has no sequence numbers, so the link keeps one state: in step, or out of
// step after a time-out. While out of step no reply is taken as an answer; the next
// command first asks for the hardware information and consumes everything up to its
// reply (the sensor answers in order). Received bytes are worked through frame by frame,
// never flushed in bulk while a reply is awaited.
//
// Every command passes one gate: a sensor that was not accepted gets nothing but the
// connection start-up's own reads, whatever path asks.
#pragma once

#include <cstdint>

extern int rs232port; // the sensor's port number, 1-255
// The connected sensor answered, was identified and runs a firmware this program speaks:
// only then does any command but the start-up's own reads reach it.
extern bool sensorAccepted;

// Gives the link state its start values.
void InitLinkState();

// Receive notification: takes the reply frame the command in flight awaits into pp and
// rx_flag; other frames are consumed one by one, noise costs a resync.
void RX_Receive_Function(int port, int events, void *callbackData);
// Sets an opened port up for the sensor: time-out, empty queues, no handshake,
// notification on, queues emptied again.
void SetUpSensorPort(int port);
// Puts the line into frame mode (notification on, 36 bytes).
int InstallRxNotification(int port);
// Takes the notification off the line before a raw reply.
int RemoveRxNotification(int port);

// Writes the 36-byte frame in szWriteBuf; returns the count written, 0 when the command
// was refused (no accepted sensor: the status line says so) or the link could not be
// brought back into step. From then on only a reply of the kind its command awaits is
// taken. The dummy frame asks nothing: a command still waiting keeps waiting for its reply.
int WriteFrame(int port);
// Whether the last WriteFrame sent its command (its wait is worth waiting).
bool LastCommandSent();
// Whether every reply the sensor owes belongs to the command in flight.
bool LinkInStep();
// Stale input before a command: consumed frame by frame, but never a reply still awaited.
void DiscardStaleInput(int port);
// While one lives, the connection start-up's reads (dummy, line check, identity,
// hardware information) may reach a sensor that is not accepted yet.
class StartupExchanges
{
public:
    StartupExchanges();
    ~StartupExchanges();
    StartupExchanges(const StartupExchanges &) = delete;
    StartupExchanges &operator=(const StartupExchanges &) = delete;
};
// Replies of this kind that the sensor sends by itself (the trigger mode's records) are taken
// while no command waits; ReplyKind::None ends that.
void TakeUnrequestedReplies(int kind);
// Ends the exchange in flight without its reply (a time-out): the link is out of step
// until the next command has brought it back.
void AbandonExchange();
// No command in flight and the link in step, as at start.
void ResetExchange();
// Kind of reply a command awaits: a ReplyKind, ReplyKind::Any, or None (dummy and raw replies).
int AwaitedReplyKind(uint16_t code);
// Waits from `start` for a reply of the awaited kind (a ReplyKind, or
// ReplyKind::Any); returns that kind, or 0 when TIMEOUT passed first.
int WaitReply(int awaitedKind, double start);
// Clears rx_flag and waits for a reply of any kind; "Timeout-RS-232..." on time-out.
int WaitRxFullIrq();
// Waits from `start` until at least `count` bytes are queued or TIMEOUT passed;
// returns the number of bytes queued then.
int WaitInQueue(int port, int count, double start);
// Reads the waiting bytes into szReadBuf, never more than it holds; returns the count.
int ReadWaitingBytes(int port);

// How one exchange went.
struct TransactResult {
    bool sent = false;     // the frame went out
    bool answered = false; // the reply that answers it came (raw: complete, and no more)
    bool foreign = false;  // another program's reply came meanwhile: nothing was taken
    bool tooLong = false;  // raw: more bytes followed than the answer has
    int kind = 0;          // the reply's kind (frames)
    int bytes = 0;         // raw: the bytes there when the wait ended
};

// The one way a command reaches the sensor: passes the gate (and refuses to start inside
// another exchange's wait, or without an operation owning the line), brings the link into
// step, consumes every whole frame that does not answer this command, writes, and takes only
// the reply whose code answers it; a raw answer is read after the frames in front of it. The
// frame is built in szWriteBuf from the code, the argument and the first `count` payload
// words; the others keep what the previous frame left there.
// `sentText`, when given, is shown in the status line once the frame is out.
TransactResult Transact(uint16_t code, uint16_t arg, const uint16_t *words, int count,
                        const char *sentText = nullptr);
// The same with all 15 payload words.
TransactResult Transact(uint16_t code, uint16_t arg, const uint16_t *payload,
                        const char *sentText = nullptr);
// The status text of an exchange that was not answered: another program's reply, or the
// sender's own time-out text.
const char *FailureText(const TransactResult &result, const char *timeoutText);
// An exchange waits for its reply now.
bool ExchangeWaiting();
// Code of the last frame consumed during the last exchange that did not answer it; 0 if none.
uint16_t LastStrayReplyCode();

// Sends the all-zero dummy frame that silences a transmitting sensor; 1 sent, 0 failed.
int WriteDummyFrame(int port);
// Line check: 1 line correct, 0 a reply failed the test, -1 no reply in time.
int CheckComLine(int port);

// Status line text when the port's device vanishes while open.
void HandleComLost(int port, const char *text);
