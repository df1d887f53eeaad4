/*
 * Drives the fake model service over real TCP sockets and checks both the answers on the wire and
 * the requests it recorded. Each test case builds its own service, connects a Client, sends raw
 * HTTP text and reads the responses back in order with next(). Client and service share one
 * thread, so a blocking socket call here would stall the server; waits go through pumpUntil with a
 * five-second limit instead. Streamed bodies are split by events() before their names and JSON are
 * compared.
 */
#include "support/FakeModelService.h"
#include "support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeModelService;

namespace {

struct Response {
    int status = 0;
    // Status line and headers, without the blank line that ends them.
    QByteArray head;
    QByteArray body;
};

// A raw client: the service runs on this thread, so every wait pumps the event loop.
class Client {
public:
    // The result of the wait is dropped, so a connection that fails shows up later as status 0
    // from next().
    explicit Client(const FakeModelService& service) {
        m_socket.connectToHost("127.0.0.1", service.port());
        testsupport::pumpUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5s);
    }

    // An empty write buffer means the bytes were handed to the operating system, not that the
    // service has parsed them. Tests therefore call next() before they look at what was recorded.
    void send(const QByteArray& bytes) {
        m_socket.write(bytes);
        testsupport::pumpUntil([this] { return m_socket.bytesToWrite() == 0; }, 5s);
    }

    // The next complete response (interim 100 responses included), or status 0 when none came.
    Response next() {
        Response out;
        // The lambda runs again until one whole response is buffered. Bytes past that response
        // stay in m_buffer for the next call, so two pipelined answers that arrive together still
        // come out one at a time.
        testsupport::pumpUntil(
            [&] {
                m_buffer += m_socket.readAll();
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0) return false;
                const QByteArray head = m_buffer.left(end);
                qsizetype length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    // Splitting on '\n' leaves a '\r' at the end of the line, which trimmed()
                    // removes before the number is read; 15 is the length of "content-length:".
                    // Without this header the length stays 0, so an interim 100 response ends at
                    // its blank line.
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                }
                // The 4 counts the "\r\n\r\n" separator. Nothing is stored in the result before
                // this check passes, so a body cut short by the timeout gives status 0, not a
                // half-filled response.
                if (m_buffer.size() < end + 4 + length) return false;
                // In "HTTP/1.1 404 ..." the three digits of the code start at index 9.
                out.status = head.mid(9, 3).toInt();
                out.head = head;
                out.body = m_buffer.mid(end + 4, length);
                m_buffer.remove(0, end + 4 + length);
                return true;
            },
            5s);
        return out;
    }

    // Client never disconnects by itself, so leaving the connected state means the other side
    // ended it. A socket that never connected would also pass, which is why callers check a
    // response status first.
    bool closedByPeer() {
        return testsupport::pumpUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 5s);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Each header in extraHeaders must bring its own "\r\n", because the next thing written is the
// blank line that ends the head. Content-Length is taken from the body, so malformed lengths have
// to be written by hand.
QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// Server-sent events as (name, data) pairs.
QList<std::pair<QByteArray, QJsonObject>> events(const QByteArray& stream) {
    QList<std::pair<QByteArray, QJsonObject>> out;
    // A data line belongs to the latest event line: "event: ping" followed by "data: {...}" gives
    // one pair. Blank separator lines match neither prefix and drop out, and a second data line
    // would replace the first.
    for (const QByteArray& block : stream.split('\n')) {
        if (block.startsWith("event: "))
            out.append({block.mid(7), {}});
        else if (block.startsWith("data: ") && !out.isEmpty())
            out.last().second = QJsonDocument::fromJson(block.mid(6)).object();
    }
    return out;
}

TEST(FakeModelService, ServesPipelinedRequestsOnOneConnectionIncludingASplitChunkedBody) {
    FakeModelService service;
    ASSERT_TRUE(service.isListening());
    Client client(service);
    // The chunks of 5, 4 and 1 bytes join to {"a":"bc"}. The ";ext=1" extension and the trailer
    // after the zero chunk must be consumed without reaching the body.
    const QByteArray chunked =
        "POST /v1/messages/count_tokens?beta=true HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5;ext=1\r\n{\"a\":\r\n4\r\n\"bc\"\r\n1\r\n}\r\n0\r\nX-Trailer: 1\r\n\r\n";
    // The first request whole, the chunked one cut in the middle of a chunk.
    client.send(post("/v1/models", "") + chunked.left(70));
    client.send(chunked.mid(70));

    const Response first = client.next();
    const Response second = client.next();
    EXPECT_EQ(first.status, 404);  // POST /v1/models is not an endpoint
    EXPECT_EQ(second.status, 200);
    // Fatal on purpose, since the next line indexes the second request. The one answered with 404
    // is recorded too.
    ASSERT_EQ(service.requests().size(), 2);
    const testsupport::RecordedRequest& request = service.requests()[1];
    EXPECT_EQ(request.path, "/v1/messages/count_tokens");
    EXPECT_EQ(request.query, "beta=true");
    EXPECT_EQ(request.body, "{\"a\":\"bc\"}");
    EXPECT_EQ(request.json.value("a").toString(), "bc");
    EXPECT_TRUE(service.modelRequests().isEmpty());
}

TEST(FakeModelService, StreamsScriptedMessagesRepliesInOrderThenTheDefault) {
    FakeModelService service;
    service.enqueueReply("first reply");
    Client client(service);
    const QByteArray body = R"({"model":"m","stream":true,"messages":[{"role":"user","content":"hi"}]})";
    // Both requests go out before any answer is read, so the replies must keep request order: the
    // queued text first, then the default once the queue is empty.
    client.send(post("/v1/messages?beta=true", body, "X-Api-Key: k1\r\n"));
    client.send(post("/v1/messages", body));

    QStringList texts;
    for (int i = 0; i < 2; ++i) {
        const Response response = client.next();
        ASSERT_EQ(response.status, 200);
        EXPECT_TRUE(response.head.contains("Content-Type: text/event-stream"));
        QStringList names;
        QString text;
        for (const auto& [name, data] : events(response.body)) {
            names << QString::fromUtf8(name);
            EXPECT_EQ(data.value("type").toString(), QString::fromUtf8(name));
            // The text arrives in two delta events, so it has to be joined before it can be
            // compared.
            if (name == "content_block_delta") text += data["delta"].toObject()["text"].toString();
        }
        EXPECT_EQ(names, (QStringList{"message_start", "content_block_start", "ping", "content_block_delta",
                                      "content_block_delta", "content_block_stop", "message_delta", "message_stop"}));
        texts << text;
    }
    EXPECT_EQ(texts, (QStringList{"first reply", FakeModelService::kDefaultReply}));
    ASSERT_EQ(service.modelRequests().size(), 2);
    EXPECT_EQ(service.modelRequests()[0].header("X-API-KEY"), "k1");
    EXPECT_TRUE(service.modelRequests()[0].bodyContains("hi"));
}

TEST(FakeModelService, AnswersResponsesAndPlainMessagesFromTheResponder) {
    FakeModelService service;
    // Nothing is queued, so the responder decides both answers. It reads "input" from either
    // endpoint's body, which is why the Messages request below carries that field as well.
    service.setResponder([](const testsupport::RecordedRequest& r) { return "echo " + r.json["input"].toString(); });
    Client client(service);
    client.send(post("/v1/responses", R"({"model":"g","stream":true,"input":"one"})"));
    client.send(post("/v1/messages", R"({"model":"m","input":"two"})"));

    const Response streamed = client.next();
    QStringList names;
    QString deltas;
    QString completedText;
    for (const auto& [name, data] : events(streamed.body)) {
        names << QString::fromUtf8(name);
        if (name == "response.output_text.delta") deltas += data["delta"].toString();
        if (name == "response.completed") {
            // A missing key or index yields an undefined value whose string is empty, so a wrong
            // shape fails the comparison below and does not crash.
            completedText = data["response"]["output"][0]["content"][0]["text"].toString();
            EXPECT_EQ(data["response"]["status"].toString(), "completed");
        }
    }
    EXPECT_EQ(names, (QStringList{"response.created", "response.output_item.added", "response.output_text.delta",
                                  "response.output_item.done", "response.completed"}));
    EXPECT_EQ(deltas, "echo one");
    EXPECT_EQ(completedText, "echo one");

    const Response plain = client.next();
    const QJsonObject message = QJsonDocument::fromJson(plain.body).object();
    EXPECT_EQ(message["content"][0]["text"].toString(), "echo two");
    EXPECT_EQ(message["stop_reason"].toString(), "end_turn");
}

TEST(FakeModelService, AnswersAnOfferedStructuredOutputToolWithAToolCallUntilItsResultComesBack) {
    struct Case {
        const char* name;
        QByteArray body;
        bool toolCall;
    };
    // The wanted tool is listed second, so a match on the first entry alone would not be enough.
    const QByteArray tools = R"("tools":[{"name":"Other"},{"name":"StructuredOutput"}])";
    const QList<Case> cases{
        {"offered", R"({"model":"m","stream":true,)" + tools + R"(,"messages":[{"role":"user","content":"hi"}]})",
         true},
        {"result already back",
         R"({"model":"m","stream":true,)" + tools +
             R"(,"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"t"}]}]})",
         false},
        {"not offered", R"({"model":"m","stream":true,"tools":[{"name":"Other"}],"messages":[]})", false},
    };
    for (const Case& c : cases) {
        // A fresh service for each case keeps its single queued reply from leaking into the next
        // one.
        FakeModelService service;
        service.enqueueReply(R"({"brief":"a / b"})");
        Client client(service);
        client.send(post("/v1/messages", c.body));
        const Response response = client.next();
        ASSERT_EQ(response.status, 200) << c.name;
        QString input;
        QString text;
        QString stopReason;
        QString blockType;
        QString toolName;
        for (const auto& [name, data] : events(response.body)) {
            if (name == "content_block_start") {
                blockType = data["content_block"]["type"].toString();
                toolName = data["content_block"]["name"].toString();
            }
            // The tool input comes as fragments of JSON text that are only valid once joined.
            // Input and text are collected separately so each case can also prove that the other
            // one stayed empty.
            if (name == "content_block_delta" && data["delta"]["type"].toString() == "input_json_delta")
                input += data["delta"]["partial_json"].toString();
            if (name == "content_block_delta" && data["delta"]["type"].toString() == "text_delta")
                text += data["delta"]["text"].toString();
            if (name == "message_delta") stopReason = data["delta"]["stop_reason"].toString();
        }
        EXPECT_EQ(blockType, c.toolCall ? "tool_use" : "text") << c.name;
        EXPECT_EQ(toolName, c.toolCall ? "StructuredOutput" : "") << c.name;
        EXPECT_EQ(input, c.toolCall ? R"({"brief":"a / b"})" : "") << c.name;
        EXPECT_EQ(text, c.toolCall ? "" : R"({"brief":"a / b"})") << c.name;
        EXPECT_EQ(stopReason, c.toolCall ? "tool_use" : "end_turn") << c.name;
    }
}

TEST(FakeModelService, RejectsWhatItCannotReadAndClosesWhenAsked) {
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        // When false, the connection is simply not checked for closing.
        bool closes;
    };
    // The oversized body is announced but never sent, so 413 must come from the header alone. The
    // compressed request has a readable length and its body is complete.
    const QList<Case> cases{
        {"compressed body", post("/v1/messages", "xx", "Content-Encoding: zstd\r\n"), 415, false},
        {"connection close", post("/v1/messages", "{}", "Connection: close\r\n"), 200, true},
        {"HTTP/1.0 without keep-alive", "GET /v1/models HTTP/1.0\r\n\r\n", 200, true},
        {"bad request line", "GARBAGE\r\n\r\n", 400, true},
        {"bad content length", "POST /v1/messages HTTP/1.1\r\nContent-Length: -4\r\n\r\n", 400, true},
        {"body too large", "POST /v1/messages HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413, true},
        {"bad chunk", "POST /v1/messages HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModelService service;
        Client client(service);
        client.send(c.request);
        EXPECT_EQ(client.next().status, c.status);
        if (c.closes) {
            EXPECT_TRUE(client.closedByPeer());
        }
    }
}

TEST(FakeModelService, SendsContinueBeforeAnAnnouncedBody) {
    FakeModelService service;
    Client client(service);
    const QByteArray body = R"({"stream":false})";
    const QByteArray request = post("/v1/messages", body, "Expect: 100-continue\r\n");
    // Sends the head up to and including its blank line and holds the body back until the 100 has
    // arrived.
    client.send(request.left(request.size() - body.size()));
    EXPECT_EQ(client.next().status, 100);
    client.send(body);
    EXPECT_EQ(client.next().status, 200);
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests()[0].body, body);
}

TEST(FakeModelService, RefusesAHeaderThatNeverEnds) {
    FakeModelService service;
    Client client(service);
    // The 19 bytes before the filler push the total to 65555, past the 65536 limit, and no blank
    // line ever follows.
    client.send("GET / HTTP/1.1\r\nX: " + QByteArray(FakeModelService::kMaxHeaderBytes, 'a'));
    EXPECT_EQ(client.next().status, 431);
    EXPECT_TRUE(client.closedByPeer());
}

}  // namespace
