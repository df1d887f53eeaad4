#include "support/FakeModelService.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

namespace testsupport {

namespace {

QByteArray sseEvent(const QByteArray& name, const QJsonObject& data) {
    return "event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray statusText(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 529: return "Overloaded";
    default: return "Status";
    }
}

QByteArray httpResponse(int status, const QByteArray& contentType, const QByteArray& body, bool keepAlive,
                        const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {}) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    for (const auto& [name, value] : extraHeaders) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (contentType == "text/event-stream") out += "Cache-Control: no-cache\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    return out + "\r\n" + body;
}

QByteArray jsonBody(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray errorBody(const QString& type, const QString& message) {
    return jsonBody({{"type", "error"}, {"error", QJsonObject{{"type", type}, {"message", message}}}});
}

// Result of reading a chunked body: the bytes and how far the request reached, or nothing yet.
struct Dechunked {
    QByteArray body;
    qsizetype end = 0;
    bool malformed = false;
};

std::optional<Dechunked> dechunk(const QByteArray& buffer, qsizetype pos) {
    Dechunked out;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0) return std::nullopt;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0) sizeText.truncate(semi);
        bool ok = false;
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || out.body.size() + size > FakeModelService::kMaxBodyBytes) {
            out.malformed = true;
            return out;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer lines up to an empty line.
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0) return std::nullopt;
                const bool empty = end == pos;
                pos = end + 2;
                if (empty) {
                    out.end = pos;
                    return out;
                }
            }
        }
        if (buffer.size() < pos + size + 2) return std::nullopt;
        if (buffer.mid(pos + size, 2) != "\r\n") {
            out.malformed = true;
            return out;
        }
        out.body += buffer.mid(pos, size);
        pos += size + 2;
    }
}

}  // namespace

QByteArray anthropicMessageStream(const QString& model, const QString& text, const QString& messageId) {
    const QJsonObject usage{{"input_tokens", 12}, {"output_tokens", 1}};
    const QJsonObject message{
        {"id", messageId},         {"type", "message"},           {"role", "assistant"},           {"model", model},
        {"content", QJsonArray()}, {"stop_reason", QJsonValue()}, {"stop_sequence", QJsonValue()}, {"usage", usage}};
    QByteArray out = sseEvent("message_start", {{"type", "message_start"}, {"message", message}});
    out += sseEvent("content_block_start", {{"type", "content_block_start"},
                                            {"index", 0},
                                            {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}});
    out += sseEvent("ping", {{"type", "ping"}});
    // Two deltas, so a client that only keeps the last one shows half a reply.
    const qsizetype half = text.size() / 2;
    for (const QString& part : {text.left(half), text.mid(half)}) {
        out += sseEvent("content_block_delta", {{"type", "content_block_delta"},
                                                {"index", 0},
                                                {"delta", QJsonObject{{"type", "text_delta"}, {"text", part}}}});
    }
    out += sseEvent("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
    out +=
        sseEvent("message_delta", {{"type", "message_delta"},
                                   {"delta", QJsonObject{{"stop_reason", "end_turn"}, {"stop_sequence", QJsonValue()}}},
                                   {"usage", QJsonObject{{"output_tokens", 8}}}});
    out += sseEvent("message_stop", {{"type", "message_stop"}});
    return out;
}

QByteArray anthropicToolUseStream(const QString& model, const QString& toolName, const QString& inputJson,
                                  const QString& messageId) {
    const QJsonObject usage{{"input_tokens", 12}, {"output_tokens", 1}};
    const QJsonObject message{
        {"id", messageId},         {"type", "message"},           {"role", "assistant"},           {"model", model},
        {"content", QJsonArray()}, {"stop_reason", QJsonValue()}, {"stop_sequence", QJsonValue()}, {"usage", usage}};
    QByteArray out = sseEvent("message_start", {{"type", "message_start"}, {"message", message}});
    const QJsonObject block{
        {"type", "tool_use"}, {"id", "toolu_" + messageId}, {"name", toolName}, {"input", QJsonObject()}};
    out += sseEvent("content_block_start", {{"type", "content_block_start"}, {"index", 0}, {"content_block", block}});
    const qsizetype half = inputJson.size() / 2;
    for (const QString& part : {inputJson.left(half), inputJson.mid(half)}) {
        out += sseEvent("content_block_delta",
                        {{"type", "content_block_delta"},
                         {"index", 0},
                         {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", part}}}});
    }
    out += sseEvent("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
    out +=
        sseEvent("message_delta", {{"type", "message_delta"},
                                   {"delta", QJsonObject{{"stop_reason", "tool_use"}, {"stop_sequence", QJsonValue()}}},
                                   {"usage", QJsonObject{{"output_tokens", 8}}}});
    out += sseEvent("message_stop", {{"type", "message_stop"}});
    return out;
}

bool asksForToolCall(const RecordedRequest& request, const QString& name) {
    bool offered = false;
    for (const QJsonValue& tool : request.json.value("tools").toArray()) {
        if (tool.toObject().value("name").toString() == name) offered = true;
    }
    if (!offered) return false;
    // After the tool's result comes back, the turn ends in plain text.
    const QJsonArray messages = request.json.value("messages").toArray();
    if (messages.isEmpty()) return true;
    for (const QJsonValue& part : messages.last().toObject().value("content").toArray()) {
        if (part.toObject().value("type").toString() == "tool_result") return false;
    }
    return true;
}

namespace {

QJsonObject openAiMessageItem(const QString& itemId, const QString& text, bool done) {
    QJsonArray content;
    if (done) content.append(QJsonObject{{"type", "output_text"}, {"text", text}, {"annotations", QJsonArray()}});
    return {{"type", "message"},
            {"id", itemId},
            {"role", "assistant"},
            {"status", done ? "completed" : "in_progress"},
            {"content", content}};
}

QJsonObject openAiResponse(const QString& id, const QString& model, const QString& status, const QJsonArray& output) {
    QJsonObject response{{"id", id},         {"object", "response"}, {"created_at", QDateTime::currentSecsSinceEpoch()},
                         {"status", status}, {"model", model},       {"output", output}};
    if (status == "completed") {
        response["usage"] = QJsonObject{{"input_tokens", 12},
                                        {"input_tokens_details", QJsonObject{{"cached_tokens", 0}}},
                                        {"output_tokens", 8},
                                        {"output_tokens_details", QJsonObject{{"reasoning_tokens", 0}}},
                                        {"total_tokens", 20}};
    }
    return response;
}

}  // namespace

QByteArray openAiResponseStream(const QString& model, const QString& text, const QString& responseId) {
    const QString itemId = "m_msg" + responseId;
    QByteArray out;
    auto add = [&out](const QJsonObject& event) { out += sseEvent(event.value("type").toString().toUtf8(), event); };
    add({{"type", "response.created"}, {"response", openAiResponse(responseId, model, "in_progress", {})}});
    add({{"type", "response.output_item.added"},
         {"output_index", 0},
         {"item", openAiMessageItem(itemId, text, false)}});
    add({{"type", "response.output_text.delta"},
         {"output_index", 0},
         {"content_index", 0},
         {"item_id", itemId},
         {"delta", text}});
    const QJsonObject doneItem = openAiMessageItem(itemId, text, true);
    add({{"type", "response.output_item.done"}, {"output_index", 0}, {"item", doneItem}});
    add({{"type", "response.completed"},
         {"response", openAiResponse(responseId, model, "completed", QJsonArray{doneItem})}});
    return out;
}

struct FakeModelService::Connection {
    QByteArray buffer;
    bool sentContinue = false;
};

FakeModelService::FakeModelService(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &FakeModelService::onNewConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeModelService::~FakeModelService() { qDeleteAll(m_connections); }

bool FakeModelService::isListening() const { return m_server->isListening(); }

quint16 FakeModelService::port() const { return m_server->serverPort(); }

QString FakeModelService::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeModelService::setModelCallHeaders(QList<QPair<QByteArray, QByteArray>> headers) {
    m_modelCallHeaders = std::move(headers);
}

void FakeModelService::enqueueReply(const QString& text) { m_replies.enqueue(text); }

void FakeModelService::setResponder(std::function<QString(const RecordedRequest&)> responder) {
    m_responder = std::move(responder);
}

QList<RecordedRequest> FakeModelService::modelRequests() const {
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_requests) {
        if (r.method == "POST" && (r.path == "/v1/messages" || r.path == "/v1/responses")) out.append(r);
    }
    return out;
}

void FakeModelService::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void FakeModelService::onReadyRead(QTcpSocket* socket) {
    Connection* conn = m_connections.value(socket);
    if (!conn) return;
    conn->buffer += socket->readAll();
    serveBuffered(socket, *conn);
}

bool FakeModelService::serveBuffered(QTcpSocket* socket, Connection& conn) {
    auto fail = [socket](int status, const QString& message) {
        socket->write(httpResponse(status, "application/json", errorBody("invalid_request_error", message), false));
        socket->disconnectFromHost();
        return false;
    };
    for (;;) {
        const qsizetype headerEnd = conn.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (conn.buffer.size() > kMaxHeaderBytes) return fail(431, "header too large");
            return true;
        }
        const QList<QByteArray> lines = conn.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return fail(400, "bad request line");

        RecordedRequest request;
        request.method = requestLine[0];
        const QString target = QString::fromUtf8(requestLine[1]);
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        request.query = question < 0 ? QString() : target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0) return fail(400, "bad header line");
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            QByteArray& slot = request.headers[name];
            slot = slot.isEmpty() ? value : slot + ", " + value;
        }

        const qsizetype bodyStart = headerEnd + 4;
        qsizetype requestEnd = bodyStart;
        if (request.header("transfer-encoding").toLower().contains("chunked")) {
            const std::optional<Dechunked> chunked = dechunk(conn.buffer, bodyStart);
            if (!chunked) {
                if (conn.buffer.size() - bodyStart > kMaxBodyBytes) return fail(413, "body too large");
                return true;
            }
            if (chunked->malformed) return fail(400, "bad chunked body");
            request.body = chunked->body;
            requestEnd = chunked->end;
        } else if (const QByteArray lengthText = request.header("content-length"); !lengthText.isEmpty()) {
            bool ok = false;
            const qlonglong length = lengthText.toLongLong(&ok);
            if (!ok || length < 0) return fail(400, "bad content length");
            if (length > kMaxBodyBytes) return fail(413, "body too large");
            if (conn.buffer.size() < bodyStart + length) {
                if (!conn.sentContinue && request.header("expect").toLower() == "100-continue") {
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                    conn.sentContinue = true;
                }
                return true;
            }
            request.body = conn.buffer.mid(bodyStart, length);
            requestEnd = bodyStart + length;
        }
        conn.buffer.remove(0, requestEnd);
        conn.sentContinue = false;

        const QByteArray connection = request.header("connection").toLower();
        const bool keepAlive =
            requestLine[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        if (doc.isObject()) request.json = doc.object();
        m_requests.append(request);
        respond(socket, request, keepAlive);
        Q_EMIT requestRecorded();
        if (!keepAlive) {
            socket->disconnectFromHost();
            return false;
        }
    }
}

QString FakeModelService::nextReply(const RecordedRequest& request) {
    if (!m_replies.isEmpty()) return m_replies.dequeue();
    if (m_responder) return m_responder(request);
    return QString::fromUtf8(kDefaultReply);
}

void FakeModelService::respond(QTcpSocket* socket, const RecordedRequest& request, bool keepAlive) {
    const QByteArray encoding = request.header("content-encoding").toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        // The agents are configured not to compress; say so plainly if one does.
        socket->write(httpResponse(415, "application/json",
                                   errorBody("invalid_request_error", "compressed request bodies are not accepted"),
                                   keepAlive));
        return;
    }
    const QString model = request.json.value("model").toString("fake-model");
    const bool stream = request.json.value("stream").toBool();
    const QString id = QString::number(++m_counter);
    QByteArray body;
    QByteArray type = "application/json";
    int status = 200;

    const bool modelCall = request.path == "/v1/messages" || request.path == "/v1/responses";
    if (modelCall && m_refusal) {
        const QByteArray refused = request.path == "/v1/messages"
                                       ? errorBody(m_refusal->type, m_refusal->message)
                                       : jsonBody({{"error", QJsonObject{{"type", m_refusal->type},
                                                                         {"message", m_refusal->message},
                                                                         {"code", m_refusal->type}}}});
        socket->write(httpResponse(m_refusal->status, "application/json", refused, keepAlive, m_modelCallHeaders));
        return;
    }
    if (request.method == "POST" && request.path == "/v1/messages" && asksForToolCall(request, "StructuredOutput")) {
        const QString input = nextReply(request);
        if (stream) {
            body = anthropicToolUseStream(model, "StructuredOutput", input, "msg_fake_" + id);
            type = "text/event-stream";
        } else {
            const QJsonObject call{{"type", "tool_use"},
                                   {"id", "toolu_msg_fake_" + id},
                                   {"name", "StructuredOutput"},
                                   {"input", QJsonDocument::fromJson(input.toUtf8()).object()}};
            body = jsonBody({{"id", "msg_fake_" + id},
                             {"type", "message"},
                             {"role", "assistant"},
                             {"model", model},
                             {"content", QJsonArray{call}},
                             {"stop_reason", "tool_use"},
                             {"stop_sequence", QJsonValue()},
                             {"usage", QJsonObject{{"input_tokens", 12}, {"output_tokens", 8}}}});
        }
    } else if (request.method == "POST" && request.path == "/v1/messages") {
        const QString text = nextReply(request);
        if (stream) {
            body = anthropicMessageStream(model, text, "msg_fake_" + id);
            type = "text/event-stream";
        } else {
            body = jsonBody({{"id", "msg_fake_" + id},
                             {"type", "message"},
                             {"role", "assistant"},
                             {"model", model},
                             {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                             {"stop_reason", "end_turn"},
                             {"stop_sequence", QJsonValue()},
                             {"usage", QJsonObject{{"input_tokens", 12}, {"output_tokens", 8}}}});
        }
    } else if (request.method == "POST" && request.path == "/v1/messages/count_tokens") {
        body = jsonBody({{"input_tokens", qMax<qsizetype>(1, request.body.size() / 4)}});
    } else if (request.method == "POST" && request.path == "/v1/responses") {
        const QString text = nextReply(request);
        if (stream) {
            body = openAiResponseStream(model, text, "resp_fake_" + id);
            type = "text/event-stream";
        } else {
            const QJsonObject item = openAiMessageItem("msg_resp_fake_" + id, text, true);
            body = jsonBody(openAiResponse("resp_fake_" + id, model, "completed", QJsonArray{item}));
        }
    } else if (request.method == "GET" && request.path == "/v1/models") {
        body = jsonBody({{"object", "list"}, {"data", QJsonArray()}, {"has_more", false}});
    } else {
        status = 404;
        body = errorBody("not_found_error", "no such endpoint: " + request.path);
    }
    socket->write(
        httpResponse(status, type, body, keepAlive, modelCall ? m_modelCallHeaders : decltype(m_modelCallHeaders)()));
}

}  // namespace testsupport
