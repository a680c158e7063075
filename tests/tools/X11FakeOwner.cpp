// A clipboard owner for the paste tests that answers the way it is told,
// including ways no well-behaved program does: properties of any type and
// format, INCR transfers in chunks at a given pace, a chunk of the wrong type,
// and an INCR transfer that never ends. It holds the selection until another
// program takes it or it is killed.
//
// Usage: x11-fake-owner [options] ANSWER...
//   ANSWER            TARGET=TYPE:FORMAT:HEX: asked for TARGET, give a property
//                     of TYPE and FORMAT holding the bytes HEX (two digits a
//                     byte); every target not named is refused, and TARGETS
//                     lists the ones named
//   --primary         hold PRIMARY instead of CLIPBOARD
//   --incr N          hand every answer over by INCR, N bytes a chunk
//   --delay MS        wait MS milliseconds before each chunk
//   --endless N       answer every target named by INCR chunks of N bytes of
//                     "a" that never end (the TYPE of the answer is used)
//   --repeat N        each answer holds its bytes N times over
//   --bad-chunk K=TYPE:FORMAT   give chunk K (from 1) this type and format
//   --sent FILE       keep FILE holding the number of bytes sent so far
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct TAnswer {
    xcb_atom_t Type = XCB_ATOM_NONE;
    std::uint8_t Format = 8;
    std::string Bytes;
};

// One INCR transfer to one requestor's property.
struct TTransfer {
    xcb_window_t Window;
    xcb_atom_t Property;
    const TAnswer* Answer;
    std::size_t Offset = 0;
    int Chunk = 0;
    bool Deleted = false;   // the requestor has taken the last property
    bool Done = false;
    std::chrono::steady_clock::time_point Due;
};

xcb_connection_t* Connection;
std::map<xcb_atom_t, TAnswer> Answers;
std::size_t ChunkSize = 0;
std::size_t Endless = 0;
std::size_t Repeat = 1;
int DelayMs = 0;
int BadChunk = 0;
TAnswer BadChunkForm;
const char* SentFile = nullptr;
unsigned long long Sent = 0;
std::vector<TTransfer> Transfers;

xcb_atom_t Atom(const std::string& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        Connection, xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!reply) {
        std::fprintf(stderr, "x11-fake-owner: no atom %s\n", name.c_str());
        std::exit(2);
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16)));
    return bytes;
}

// TYPE:FORMAT[:HEX]
TAnswer ParseForm(const std::string& text)
{
    TAnswer answer;
    const std::size_t slash = text.find(':');
    const std::size_t second = text.find(':', slash + 1);
    answer.Type = Atom(text.substr(0, slash));
    answer.Format = static_cast<std::uint8_t>(std::stoi(text.substr(slash + 1, second - slash - 1)));
    if (second != std::string::npos)
        answer.Bytes = FromHex(text.substr(second + 1));
    return answer;
}

void CountSent(std::size_t bytes)
{
    Sent += bytes;
    if (!SentFile)
        return;
    const std::string temporary = std::string(SentFile) + ".new";
    if (FILE* file = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(file, "%llu\n", Sent);
        std::fclose(file);
        std::rename(temporary.c_str(), SentFile);
    }
}

void Put(xcb_window_t window, xcb_atom_t property, const TAnswer& form, const char* data, std::size_t bytes)
{
    const std::uint32_t units = static_cast<std::uint32_t>(bytes / (form.Format / 8));
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, window, property, form.Type, form.Format, units, data);
}

void SendChunk(TTransfer& transfer)
{
    ++transfer.Chunk;
    const TAnswer& answer = *transfer.Answer;
    TAnswer form = answer;
    if (transfer.Chunk == BadChunk)
        form = BadChunkForm;
    if (Endless > 0) {
        const std::string chunk(Endless, 'a');
        Put(transfer.Window, transfer.Property, form, chunk.data(), chunk.size());
        CountSent(chunk.size());
    } else {
        const std::size_t bytes = std::min(ChunkSize, answer.Bytes.size() - transfer.Offset);
        Put(transfer.Window, transfer.Property, form, answer.Bytes.data() + transfer.Offset, bytes);
        transfer.Offset += bytes;
        CountSent(bytes);
        // The empty chunk that ends the text has been written.
        transfer.Done = bytes == 0;
    }
    transfer.Deleted = false;
    xcb_flush(Connection);
}

void Notify(const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(Connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(Connection);
}

void Request(const xcb_selection_request_event_t* request, xcb_atom_t targetsAtom, xcb_atom_t incrAtom)
{
    const xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
    if (request->target == targetsAtom) {
        std::vector<xcb_atom_t> targets{targetsAtom};
        for (const auto& [target, answer] : Answers)
            targets.push_back(target);
        xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(targets.size()), targets.data());
        Notify(request, property);
        return;
    }
    const auto found = Answers.find(request->target);
    if (found == Answers.end()) {
        Notify(request, XCB_ATOM_NONE);
        return;
    }
    const TAnswer& answer = found->second;
    if (ChunkSize == 0 && Endless == 0) {
        Put(request->requestor, property, answer, answer.Bytes.data(), answer.Bytes.size());
        CountSent(answer.Bytes.size());
        Notify(request, property);
        return;
    }
    // INCR: the requestor's property changes tell when it has taken each chunk.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(Connection, request->requestor, XCB_CW_EVENT_MASK, &events);
    const std::uint32_t lowerBound = static_cast<std::uint32_t>(Endless > 0 ? Endless : answer.Bytes.size());
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, request->requestor, property, incrAtom, 32, 1,
                        &lowerBound);
    TTransfer transfer{};
    transfer.Window = request->requestor;
    transfer.Property = property;
    transfer.Answer = &answer;
    Transfers.push_back(transfer);
    Notify(request, property);
}

void PropertyDeleted(const xcb_property_notify_event_t* event)
{
    for (std::size_t index = 0; index < Transfers.size(); ++index) {
        TTransfer& transfer = Transfers[index];
        if (transfer.Window != event->window || transfer.Property != event->atom)
            continue;
        if (transfer.Done) {
            Transfers.erase(Transfers.begin() + static_cast<long>(index));
            return;
        }
        transfer.Deleted = true;
        transfer.Due = std::chrono::steady_clock::now() + std::chrono::milliseconds(DelayMs);
        return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(Connection)) {
        std::fprintf(stderr, "x11-fake-owner: no X server\n");
        return 2;
    }
    const char* selectionName = "CLIPBOARD";
    for (int index = 1; index < argc; ++index) {
        const std::string arg = argv[index];
        const bool hasValue = index + 1 < argc;
        if (arg == "--primary")
            selectionName = "PRIMARY";
        else if (arg == "--incr" && hasValue)
            ChunkSize = std::strtoul(argv[++index], nullptr, 10);
        else if (arg == "--delay" && hasValue)
            DelayMs = std::atoi(argv[++index]);
        else if (arg == "--endless" && hasValue)
            Endless = std::strtoul(argv[++index], nullptr, 10);
        else if (arg == "--repeat" && hasValue)
            Repeat = std::strtoul(argv[++index], nullptr, 10);
        else if (arg == "--sent" && hasValue)
            SentFile = argv[++index];
        else if (arg == "--bad-chunk" && hasValue) {
            const std::string value = argv[++index];
            const std::size_t equals = value.find('=');
            BadChunk = std::atoi(value.substr(0, equals).c_str());
            BadChunkForm = ParseForm(value.substr(equals + 1));
        } else if (arg.find('=') != std::string::npos) {
            const std::size_t equals = arg.find('=');
            Answers[Atom(arg.substr(0, equals))] = ParseForm(arg.substr(equals + 1));
        } else {
            std::fprintf(stderr, "x11-fake-owner: what is %s?\n", arg.c_str());
            return 2;
        }
    }
    for (auto& [target, answer] : Answers) {
        std::string bytes;
        for (std::size_t times = 0; times < Repeat; ++times)
            bytes += answer.Bytes;
        answer.Bytes = bytes;
    }
    const xcb_atom_t selection = Atom(selectionName);
    const xcb_atom_t targetsAtom = Atom("TARGETS");
    const xcb_atom_t incrAtom = Atom("INCR");

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
    const xcb_window_t window = xcb_generate_id(Connection);
    xcb_create_window(Connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(Connection, window, selection, XCB_CURRENT_TIME);
    xcb_flush(Connection);

    pollfd watched{xcb_get_file_descriptor(Connection), POLLIN, 0};
    for (;;) {
        // The next chunk that is due, if any.
        int timeout = -1;
        const auto now = std::chrono::steady_clock::now();
        for (TTransfer& transfer : Transfers) {
            if (!transfer.Deleted)
                continue;
            if (transfer.Due <= now) {
                SendChunk(transfer);
                continue;
            }
            const int wait = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(transfer.Due - now).count() + 1);
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        xcb_generic_event_t* event = xcb_poll_for_event(Connection);
        if (!event) {
            if (xcb_connection_has_error(Connection))
                return 0;
            poll(&watched, 1, timeout);
            continue;
        }
        switch (event->response_type & ~0x80) {
        case XCB_SELECTION_REQUEST:
            Request(reinterpret_cast<xcb_selection_request_event_t*>(event), targetsAtom, incrAtom);
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->state == XCB_PROPERTY_DELETE)
                PropertyDeleted(notify);
            break;
        }
        case XCB_SELECTION_CLEAR:
            std::free(event);
            return 0;
        default:
            break;
        }
        std::free(event);
    }
}
