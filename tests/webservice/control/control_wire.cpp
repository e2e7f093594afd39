/*
 * Frames control messages as a 4-byte big-endian length followed by a CBOR body, and converts the
 * service's reply, request, version and message values to and from JSON objects. encode_frame
 * builds a whole frame for sending. A reader takes the 4 header bytes, gets the length from
 * frame_length, reads that many bytes and hands them to decode_body. Each to_json has a matching
 * *_from that reads the same keys back with at(), so a missing key throws.
 */
#include "control_wire.h"

#include <stdexcept>

namespace webservice::control {

std::string encode_frame(const Json& message)
{
    const std::vector<std::uint8_t> body = Json::to_cbor(message);
    // Checking against kMaxFrame first also means the cast to uint32_t below cannot truncate.
    if (body.size() > kMaxFrame)
        throw std::runtime_error("control message too large");
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    // Shifts 24, 16, 8 and 0 write the most significant byte first; for example, a size of 300
    // gives the bytes 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>((size >> shift) & 0xFF);
    frame.append(body.begin(), body.end());
    return frame;
}

std::uint32_t frame_length(const unsigned char header[4])
{
    // Each byte is widened to uint32_t before shifting, because a plain unsigned char would
    // promote to int and a high byte shifted by 24 could overflow it.
    return std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
           std::uint32_t{header[2]} << 8 | std::uint32_t{header[3]};
}

Json decode_body(const std::string& body) { return Json::from_cbor(body); }

Json to_json(const Reply& reply)
{
    // kind travels as its enumerator's integer, so both ends must share the same Kind order.
    return {{"kind", static_cast<int>(reply.kind)}, {"status", reply.status},
            {"headers", reply.headers},             {"body", reply.body},
            {"sent_bytes", reply.sent_bytes}, {"pause_ms", reply.pause_ms},
            {"send_length", reply.send_length}};
}

Reply reply_from(const Json& j)
{
    Reply reply;
    reply.kind = static_cast<Reply::Kind>(j.at("kind").get<int>());
    reply.status = j.at("status").get<int>();
    reply.headers = j.at("headers").get<std::vector<std::pair<std::string, std::string>>>();
    reply.body = j.at("body").get<std::string>();
    reply.sent_bytes = j.at("sent_bytes").get<std::size_t>();
    reply.pause_ms = j.at("pause_ms").get<int>();
    reply.send_length = j.at("send_length").get<bool>();
    return reply;
}

Json to_json(const RecordedRequest& request)
{
    return {{"method", request.method},
            {"target", request.target},
            {"headers", request.headers},
            {"body", request.body}};
}

RecordedRequest request_from(const Json& j)
{
    RecordedRequest request;
    request.method = j.at("method").get<std::string>();
    request.target = j.at("target").get<std::string>();
    request.headers = j.at("headers").get<std::vector<std::pair<std::string, std::string>>>();
    request.body = j.at("body").get<std::string>();
    return request;
}

Json to_json(const LatestVersionReply& reply)
{
    // Unset optionals are written as null so that every key is present, which the at() lookups in
    // latest_version_from require.
    Json j = {{"open_url", reply.open_url},
              {"changelog", reply.changelog},
              {"download_url", reply.download_url},
              {"latest_version", reply.latest_version},
              {"mandatory_update", nullptr},
              {"sha256", nullptr}};
    if (reply.mandatory_update)
        j["mandatory_update"] = *reply.mandatory_update;
    if (reply.sha256)
        j["sha256"] = *reply.sha256;
    return j;
}

LatestVersionReply latest_version_from(const Json& j)
{
    LatestVersionReply reply;
    reply.open_url = j.at("open_url").get<std::string>();
    reply.changelog = j.at("changelog").get<std::string>();
    reply.download_url = j.at("download_url").get<std::string>();
    reply.latest_version = j.at("latest_version").get<std::string>();
    // A null value leaves the optional empty rather than being read as false.
    if (!j.at("mandatory_update").is_null())
        reply.mandatory_update = j.at("mandatory_update").get<bool>();
    if (!j.at("sha256").is_null())
        reply.sha256 = j.at("sha256").get<std::string>();
    return reply;
}

Json to_json(const SentMessage& message)
{
    return {{"chat_id", message.chat_id}, {"text", message.text}};
}

SentMessage message_from(const Json& j)
{
    // The brace order, chat_id then text, must follow SentMessage's member order.
    return {j.at("chat_id").get<std::string>(), j.at("text").get<std::string>()};
}

}  // namespace webservice::control
