/*
 * Turns a JSON scenario into a Scenario value, or throws ScenarioError at the first thing it
 * cannot accept. loadScenario reads the file and hands its text to parseScenario, which looks up
 * the known top-level keys and passes each value to the reader for that part. The readers check a
 * value's JSON type before taking it and carry a path such as events[2].buffer.frames for the
 * message. ProcessIdentity goes along where process identifiers occur, so "parent" and "self" are
 * already numbers in the result. An absent top-level key leaves its default in place.
 */
#include "macos/scripted/scenario.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace sac::macos::scripted {
namespace {

using nlohmann::json;

// Being noreturn lets a reader end on this call with no return value after it, as readSampleRate
// does, and lets the code after a check rely on that check.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw ScenarioError(path + ": " + what);
}

// Extends a path by a key: "events[2]" and "stop" give "events[2].stop". An empty path gives the
// bare key, without a leading dot.
std::string member(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

std::string element(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// Both bounds are inclusive. A number written with a fraction or exponent, such as 1.0, is stored
// as floating point and so is refused even when its value is whole.
std::int64_t readInteger(const json& value, const std::string& path, std::int64_t min,
                         std::int64_t max) {
  if (!value.is_number_integer()) fail(path, "expected an integer");
  // The parser stores non-negative integers as unsigned 64-bit. This test must precede the
  // conversion below, where 9223372036854775808 would wrap to a negative number and could then
  // pass the range check.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    fail(path, "integer out of range");
  }
  const auto number = value.get<std::int64_t>();
  if (number < min || number > max) {
    fail(path, "integer out of range " + std::to_string(min) + ".." + std::to_string(max));
  }
  return number;
}

// Takes the accepted range from the target type, so the cast cannot change the value: for
// uint32_t, 4294967295 passes while -1 and 4294967296 fail. The type's limits must themselves fit
// in int64_t; uint64_t would not work here, as its maximum would turn into -1.
template <typename Integer>
Integer readIntegerAs(const json& value, const std::string& path) {
  return static_cast<Integer>(readInteger(value, path, std::numeric_limits<Integer>::min(),
                                          std::numeric_limits<Integer>::max()));
}

// The reference points into the JSON tree, so it is valid only while that tree lives; callers that
// keep the text copy it.
const std::string& readString(const json& value, const std::string& path) {
  if (!value.is_string()) fail(path, "expected a string");
  return value.get_ref<const std::string&>();
}

bool readBool(const json& value, const std::string& path) {
  if (!value.is_boolean()) fail(path, "expected true or false");
  return value.get<bool>();
}

const json& requireObject(const json& value, const std::string& path) {
  if (!value.is_object()) fail(path, "expected an object");
  return value;
}

const json& requireArray(const json& value, const std::string& path) {
  if (!value.is_array()) fail(path, "expected an array");
  return value;
}

// Only absence counts as missing. A key holding null is returned like any other, which readFormat
// and readBufferBytes rely on because null has a meaning there. The result refers into the parsed
// document.
const json& requireMember(const json& object, const std::string& path, const std::string& key) {
  const auto found = object.find(key);
  if (found == object.end()) fail(member(path, key), "missing");
  return *found;
}

// The description of an error written as {"error": "desc"}.
std::string readErrorObject(const json& value, const std::string& path) {
  requireObject(value, path);
  return readString(requireMember(value, path, "error"), member(path, "error"));
}

std::vector<bool> readPermission(const json& value, const std::string& path) {
  requireArray(value, path);
  // Scenario promises that the list is never empty, since its last answer is the one that repeats.
  if (value.empty()) fail(path, "expected at least one answer");
  std::vector<bool> answers;
  for (std::size_t i = 0; i < value.size(); ++i)
    answers.push_back(readBool(value[i], element(path, i)));
  return answers;
}

// Process identifiers differ from run to run, so a script may use the two names in place of
// numbers; they are resolved here and later code sees only numbers.
pid_t readPid(const json& value, const std::string& path, const ProcessIdentity& identity) {
  if (value.is_string()) {
    const std::string& name = value.get_ref<const std::string&>();
    if (name == "parent") return identity.parent;
    if (name == "self") return identity.self;
    fail(path, "unknown value \"" + name + "\" (expected a number, \"parent\" or \"self\")");
  }
  return readIntegerAs<std::int32_t>(value, path);
}

// Accepts the string "neverAnswers" or an object with any mix of "error", "displays" and
// "applications". The result replaces the default content as a whole and is not merged with it.
ContentScript readContent(const json& value, const std::string& path,
                          const ProcessIdentity& identity) {
  if (value.is_string()) {
    if (value.get_ref<const std::string&>() != "neverAnswers") {
      fail(path, "unknown value (expected \"neverAnswers\" or an object)");
    }
    ContentScript script;
    script.neverAnswers = true;
    return script;
  }
  requireObject(value, path);
  ContentScript script;
  if (const auto error = value.find("error"); error != value.end()) {
    script.error = readString(*error, member(path, "error"));
  }
  const auto displays = value.find("displays");
  const auto applications = value.find("applications");
  // Content stays null here, which differs from content with empty lists. {} thus describes a
  // completion that brings nothing, while {"displays": []} brings a snapshot with no displays.
  if (displays == value.end() && applications == value.end()) return script;

  auto content = std::make_shared<ShareableContent>();
  // One list is enough to create the snapshot; the other then stays empty. {"applications": [...]}
  // alone therefore offers no display, not the default one.
  if (displays != value.end()) {
    const std::string displaysPath = member(path, "displays");
    requireArray(*displays, displaysPath);
    for (std::size_t i = 0; i < displays->size(); ++i) {
      content->displays.push_back(
          Display{readIntegerAs<std::uint32_t>((*displays)[i], element(displaysPath, i))});
    }
  }
  if (applications != value.end()) {
    const std::string applicationsPath = member(path, "applications");
    requireArray(*applications, applicationsPath);
    for (std::size_t i = 0; i < applications->size(); ++i) {
      const std::string applicationPath = element(applicationsPath, i);
      const json& application = requireObject((*applications)[i], applicationPath);
      content->applications.push_back(
          RunningApplication{readPid(requireMember(application, applicationPath, "pid"),
                                     member(applicationPath, "pid"), identity)});
      // An entry is pushed for each application, also when the key is absent, because
      // windowOnScreen is matched to applications by index. Skipping one would shift the answers
      // of the applications after it.
      bool onScreen = true;
      if (const auto found = application.find("windowOnScreen"); found != application.end()) {
        onScreen = readBool(*found, member(applicationPath, "windowOnScreen"));
      }
      script.windowOnScreen.push_back(onScreen);
    }
  }
  // The snapshot becomes read-only from here: the script holds it through a pointer to const.
  script.content = std::move(content);
  return script;
}

AddStreamOutputScript readAddStreamOutput(const json& value, const std::string& path) {
  if (value.is_string()) {
    if (value.get_ref<const std::string&>() != "ok") fail(path, "unknown value (expected \"ok\")");
    return {};
  }
  requireObject(value, path);
  // "error" is looked at first, so when both keys are present "errorWithoutObject" is not read.
  if (value.contains("error")) {
    return {AddStreamOutputScript::Outcome::error, readErrorObject(value, path)};
  }
  const json& withoutObject = requireMember(value, path, "errorWithoutObject");
  // False would describe neither a success nor a failure; success is written as "ok".
  if (!readBool(withoutObject, member(path, "errorWithoutObject"))) {
    fail(member(path, "errorWithoutObject"), "only true is meaningful");
  }
  return {AddStreamOutputScript::Outcome::errorWithoutObject, {}};
}

// Takes "ok", "neverAnswers" or an {"error": "..."} object. Any value that is neither a string nor
// an object is refused inside readErrorObject.
StartCaptureScript readStartCapture(const json& value, const std::string& path) {
  if (value.is_string()) {
    const std::string& name = value.get_ref<const std::string&>();
    if (name == "ok") return {};
    if (name == "neverAnswers") return {StartCaptureScript::Outcome::neverAnswers, {}};
    fail(path, "unknown value (expected \"ok\" or \"neverAnswers\")");
  }
  return {StartCaptureScript::Outcome::error, readErrorObject(value, path)};
}

// An empty optional means the table cannot be read, whereas an empty array is a readable table
// with no processes. Entries keep the script's order, and duplicates or parents that are not
// listed pass unchecked.
std::optional<std::vector<RunningProcess>> readProcesses(const json& value, const std::string& path,
                                                         const ProcessIdentity& identity) {
  if (value.is_string()) {
    if (value.get_ref<const std::string&>() != "unreadable") {
      fail(path, "unknown value (expected \"unreadable\" or an array)");
    }
    return std::nullopt;
  }
  requireArray(value, path);
  std::vector<RunningProcess> processes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string processPath = element(path, i);
    const json& process = requireObject(value[i], processPath);
    processes.push_back(
        {readPid(requireMember(process, processPath, "pid"), member(processPath, "pid"), identity),
         readPid(requireMember(process, processPath, "parent"), member(processPath, "parent"),
                 identity)});
  }
  return processes;
}

// JSON has no literals for NaN and the infinities, so they are spelled as strings. An unknown
// string falls through to the same failure as a wrong type.
double readSampleRate(const json& value, const std::string& path) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& name = value.get_ref<const std::string&>();
    if (name == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (name == "inf") return std::numeric_limits<double>::infinity();
    if (name == "-inf") return -std::numeric_limits<double>::infinity();
  }
  fail(path, "expected a number, \"nan\", \"inf\" or \"-inf\"");
}

// Keeps three cases apart: null gives no description at all, "noStreamDescription" gives a
// description whose inner optional is empty, and an object gives a full one.
std::shared_ptr<const AudioFormatDescription> readFormat(const json& value,
                                                         const std::string& path) {
  if (value.is_null()) return nullptr;
  if (value.is_string()) {
    if (value.get_ref<const std::string&>() != "noStreamDescription") {
      fail(path, "unknown value (expected null, \"noStreamDescription\" or an object)");
    }
    return std::make_shared<AudioFormatDescription>();
  }
  requireObject(value, path);
  // The five fields read below are all required. The bytes per packet, frames per packet and bytes
  // per frame cannot be scripted and stay 0.
  AudioStreamBasicDescription description;
  auto field = [&](const char* key) -> const json& { return requireMember(value, path, key); };
  description.mFormatID = readIntegerAs<std::uint32_t>(field("formatID"), member(path, "formatID"));
  description.mFormatFlags =
      readIntegerAs<std::uint32_t>(field("formatFlags"), member(path, "formatFlags"));
  description.mSampleRate = readSampleRate(field("sampleRate"), member(path, "sampleRate"));
  description.mChannelsPerFrame =
      readIntegerAs<std::uint32_t>(field("channelsPerFrame"), member(path, "channelsPerFrame"));
  description.mBitsPerChannel =
      readIntegerAs<std::uint32_t>(field("bitsPerChannel"), member(path, "bitsPerChannel"));
  return std::make_shared<AudioFormatDescription>(AudioFormatDescription{description});
}

// Returns 0 to 15, or -1 for a character that is not a hex digit, which readHex tests before
// combining two digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> readHex(const std::string& hex, const std::string& path) {
  if (hex.size() % 2 != 0) fail(path, "bad hex: odd number of digits");
  // A buffer's byte count is held in 32 bits on the platform side (mDataByteSize), so longer data
  // could not state its size.
  if (hex.size() / 2 > std::numeric_limits<std::uint32_t>::max()) fail(path, "bad hex: too long");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) fail(path, "bad hex: not a hex digit at offset " + std::to_string(i));
    // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// An entry either carries its bytes, and the size follows from them, or has a null "hex" and
// states a size with no data behind it. In the second case `bytes` stays empty as an optional,
// which is not the same as holding zero bytes.
BufferBytes readBufferBytes(const json& value, const std::string& path) {
  requireObject(value, path);
  const json& hex = requireMember(value, path, "hex");
  const auto byteSize = value.find("byteSize");
  BufferBytes entry;
  if (hex.is_null()) {
    if (byteSize == value.end())
      fail(member(path, "byteSize"), "missing (needed when hex is null)");
    entry.byteSizeWithoutData = readIntegerAs<std::uint32_t>(*byteSize, member(path, "byteSize"));
    return entry;
  }
  // A size that disagrees with the bytes would let the reader run past them.
  if (byteSize != value.end()) fail(member(path, "byteSize"), "only allowed when hex is null");
  entry.bytes = readHex(readString(hex, member(path, "hex")), member(path, "hex"));
  return entry;
}

// "format", "frames" and "buffers" must be present; the other keys fall back to BufferEvent's
// defaults: type 1, valid, and noErr from both queries. Nothing is cross-checked, so a script can
// pair a frame count with buffers that do not match it.
BufferEvent readBufferEvent(const json& value, const std::string& path) {
  requireObject(value, path);
  BufferEvent event;
  if (const auto type = value.find("type"); type != value.end()) {
    event.type = readIntegerAs<std::int32_t>(*type, member(path, "type"));
  }
  if (const auto valid = value.find("valid"); valid != value.end()) {
    event.valid = readBool(*valid, member(path, "valid"));
  }
  event.format = readFormat(requireMember(value, path, "format"), member(path, "format"));
  // The full signed range is allowed, since a platform may report zero or negative frame counts.
  event.frames =
      readIntegerAs<std::int64_t>(requireMember(value, path, "frames"), member(path, "frames"));
  if (const auto status = value.find("sizeQueryStatus"); status != value.end()) {
    event.sizeQueryStatus = readIntegerAs<OSStatus>(*status, member(path, "sizeQueryStatus"));
  }
  if (const auto status = value.find("listQueryStatus"); status != value.end()) {
    event.listQueryStatus = readIntegerAs<OSStatus>(*status, member(path, "listQueryStatus"));
  }
  const std::string buffersPath = member(path, "buffers");
  const json& buffers = requireArray(requireMember(value, path, "buffers"), buffersPath);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    event.buffers.push_back(readBufferBytes(buffers[i], element(buffersPath, i)));
  }
  return event;
}

Event readEvent(const json& value, const std::string& path) {
  requireObject(value, path);
  const bool isBuffer = value.contains("buffer");
  const bool isSleep = value.contains("sleepMs");
  const bool isStop = value.contains("stop");
  const bool isRemoval = value.contains("removeDisplay");
  // The flags add up as 0 or 1 each, so the sum counts the keys present. Two kinds in one object
  // are refused because the order between them would be unclear; separate array elements fix it.
  if (isBuffer + isSleep + isStop + isRemoval != 1) {
    fail(path, "expected exactly one of \"buffer\", \"sleepMs\", \"stop\" or \"removeDisplay\"");
  }
  if (isRemoval) {
    // Indexing a const JSON object requires the key to exist. The flags tested above guarantee
    // that for this access and the ones below.
    return DisplayRemovalEvent{
        readIntegerAs<std::uint32_t>(value["removeDisplay"], member(path, "removeDisplay"))};
  }
  if (isBuffer) return readBufferEvent(value["buffer"], member(path, "buffer"));
  // The delay runs from 0 to 2147483647 milliseconds, so a negative one is refused here.
  if (isSleep) {
    return SleepEvent{readInteger(value["sleepMs"], member(path, "sleepMs"), 0,
                                  std::numeric_limits<std::int32_t>::max())};
  }
  // The count was exactly one and the other three kinds have returned, so "stop" must be present.
  return StopEvent{readString(value["stop"], member(path, "stop"))};
}

}  // namespace

// Works on text alone, without touching a file. The top-level keys are looked up by name in a
// fixed order, so with several mistakes the one reported depends on that order and not on their
// position in the text.
Scenario parseScenario(const std::string& text, const ProcessIdentity& identity) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& error) {
    // Syntax errors are turned into ScenarioError so that callers have one type to catch for a bad
    // script.
    throw ScenarioError(std::string("not valid JSON: ") + error.what());
  }
  requireObject(root, "scenario");

  Scenario scenario;
  // Without a content entry the platform offers one display and no applications, the plainest
  // set-up that succeeds.
  scenario.content.content = std::make_shared<ShareableContent>(ShareableContent{{Display{1}}, {}});

  if (const auto value = root.find("permission"); value != root.end()) {
    scenario.permission = readPermission(*value, "permission");
  }
  if (const auto value = root.find("content"); value != root.end()) {
    scenario.content = readContent(*value, "content", identity);
  }
  if (const auto value = root.find("addStreamOutput"); value != root.end()) {
    scenario.addStreamOutput = readAddStreamOutput(*value, "addStreamOutput");
  }
  if (const auto value = root.find("startCapture"); value != root.end()) {
    scenario.startCapture = readStartCapture(*value, "startCapture");
  }
  if (const auto value = root.find("processes"); value != root.end()) {
    // "unreadable" overwrites the default empty table with no table at all.
    scenario.processes = readProcesses(*value, "processes", identity);
  }
  if (const auto value = root.find("events"); value != root.end()) {
    requireArray(*value, "events");
    for (std::size_t i = 0; i < value->size(); ++i) {
      // Events keep their array order. The index goes into the path counted from zero, so the
      // third event is events[2].
      scenario.events.push_back(readEvent((*value)[i], element("events", i)));
    }
  }
  return scenario;
}

// Reads the whole file before parsing. An empty file gives empty text, which the parser refuses as
// invalid JSON.
Scenario loadScenario(const std::string& path, const ProcessIdentity& identity) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ScenarioError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw ScenarioError("cannot read " + path);
  try {
    return parseScenario(text.str(), identity);
  } catch (const ScenarioError& error) {
    // The readers know only positions inside the document, so the file name is put in front here:
    // "a.json: events[2].stop: expected a string".
    throw ScenarioError(path + ": " + error.what());
  }
}

}  // namespace sac::macos::scripted
