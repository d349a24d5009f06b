#!/usr/bin/env python3
"""A small MongoDB wire-protocol server for the scanner's tests.

Speaks enough of the protocol for the C driver: the legacy OP_QUERY handshake
(answered with OP_REPLY), then OP_MSG commands: hello, ping, saslStart and
saslContinue (SCRAM-SHA-256 against the "admin" database), listCollections,
find, getMore, killCursors and endSessions.

Usage: mongo_server.py [--user U --password P] [--mode normal|silent|hello-only]

The first line on stdin is the fixture, one JSON object:
  {"collections": [{"db": "appdb", "name": "people", "docs": [...],
                    "batch": 2, "findError": "...", "getMoreError": "...",
                    "holdGetMore": true}, ...]}
Documents are canonical Extended JSON ($numberInt, $numberLong, $numberDouble,
$oid, $date, $binary, $timestamp, $numberDecimal, $minKey, $maxKey,
$undefined, $regularExpression, $code, $symbol); plain JSON integers are int32
when they fit, else int64, and plain fractions are doubles. A document
{"$undecodable": true} (or "type") is sent with sound framing but corrupt
content; {"$nested": {"depth": N, "value": V}} as {"a": {"a": ... V}} with N
fields "a". "batch" caps every batch the server sends for that collection;
"holdGetMore" makes the first getMore wait for a "release" line on stdin.
Later stdin lines are control lines; end of stdin ends the server.

Stdout: "port N" once listening, then "open N" and "close N" as connection N
comes and goes, one line per command received ("cmd NAME DB[.COLLECTION]
..."), "hold getMore DB.COLLECTION" when a getMore waits, and "sync" in answer
to a "sync" line on stdin (every line printed before it was received).
Modes: "silent" accepts connections and never answers; "hello-only" answers
the handshake and nothing after it.
"""

import argparse
import base64
import hashlib
import hmac
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time

OP_REPLY, OP_QUERY, OP_MSG = 1, 2004, 2013
SCRAM_ITERATIONS = 4096

out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


# ---------------------------------------------------------------- BSON values

class Int32(int):
    pass


class Int64(int):
    pass


class Tagged:
    """A BSON value of a type with no Python counterpart: its type byte and body."""

    def __init__(self, type_byte, body):
        self.type_byte, self.body = type_byte, body


class Raw:
    """A whole document, sent exactly as these bytes."""

    def __init__(self, data):
        self.data = data


def cstring(s):
    b = s.encode()
    if b"\0" in b:
        raise ValueError("NUL in key")
    return b + b"\0"


def bstring(s):
    b = s.encode() if isinstance(s, str) else s
    return struct.pack("<i", len(b) + 1) + b + b"\0"


def encode_value(v):
    """Returns (type byte, encoded body)."""
    if isinstance(v, Tagged):
        return v.type_byte, v.body
    if isinstance(v, Raw):
        return 0x03, v.data
    if isinstance(v, bool):
        return 0x08, b"\1" if v else b"\0"
    if v is None:
        return 0x0A, b""
    if isinstance(v, Int64):
        return 0x12, struct.pack("<q", v)
    if isinstance(v, Int32):
        return 0x10, struct.pack("<i", v)
    if isinstance(v, int):
        if -2**31 <= v < 2**31:
            return 0x10, struct.pack("<i", v)
        return 0x12, struct.pack("<q", v)
    if isinstance(v, float):
        return 0x01, struct.pack("<d", v)
    if isinstance(v, str):
        return 0x02, bstring(v)
    if isinstance(v, (bytes, bytearray)):
        return 0x05, struct.pack("<i", len(v)) + b"\0" + bytes(v)
    if isinstance(v, list):
        return 0x04, encode_doc([(str(i), x) for i, x in enumerate(v)])
    if isinstance(v, Doc):
        return 0x03, encode_doc(v.pairs)
    if isinstance(v, dict):
        return 0x03, encode_doc(list(v.items()))
    raise TypeError("cannot encode %r" % (v,))


def encode_doc(pairs):
    body = b"".join(bytes([t]) + cstring(k) + b for k, (t, b) in
                    ((k, encode_value(v)) for k, v in pairs))
    return struct.pack("<i", len(body) + 5) + body + b"\0"


class Doc:
    """An ordered document that may repeat a key, as Extended JSON can."""

    def __init__(self, pairs):
        self.pairs = pairs


def decode_doc(data, off=0):
    """Decodes the document at off into a dict (enough for client commands)."""
    (size,) = struct.unpack_from("<i", data, off)
    end, pos, out = off + size - 1, off + 4, {}
    while pos < end:
        t = data[pos]
        k_end = data.index(b"\0", pos + 1)
        key = data[pos + 1:k_end].decode()
        pos = k_end + 1
        if t == 0x01:
            (v,) = struct.unpack_from("<d", data, pos); pos += 8
        elif t == 0x02:
            (n,) = struct.unpack_from("<i", data, pos)
            v = data[pos + 4:pos + 3 + n].decode(); pos += 4 + n
        elif t in (0x03, 0x04):
            (n,) = struct.unpack_from("<i", data, pos)
            v = decode_doc(data, pos); pos += n
            if t == 0x04:
                v = list(v.values())
        elif t == 0x05:
            (n,) = struct.unpack_from("<i", data, pos)
            v = bytes(data[pos + 5:pos + 5 + n]); pos += 5 + n
        elif t == 0x07:
            v = bytes(data[pos:pos + 12]); pos += 12
        elif t == 0x08:
            v = data[pos] != 0; pos += 1
        elif t in (0x09, 0x11, 0x12):
            (v,) = struct.unpack_from("<q", data, pos); pos += 8
            v = Int64(v)
        elif t == 0x0A:
            v = None
        elif t == 0x10:
            (v,) = struct.unpack_from("<i", data, pos); pos += 4
            v = Int32(v)
        else:
            raise ValueError("unsupported BSON type 0x%02x in a command" % t)
        out[key] = v
    return out


def from_ext(v):
    """Turns canonical Extended JSON (parsed with pairs kept) into BSON values."""
    if isinstance(v, list):
        return [from_ext(x) for x in v]
    if not isinstance(v, Doc):
        return v
    if len(v.pairs) >= 1 and v.pairs[0][0].startswith("$"):
        k, x = v.pairs[0]
        d = dict(v.pairs)
        if k == "$numberInt":
            return Int32(int(x))
        if k == "$numberLong":
            return Int64(int(x))
        if k == "$numberDouble":
            return float(x)
        if k == "$oid":
            return Tagged(0x07, bytes.fromhex(x))
        if k == "$date":
            ms = int(dict(x.pairs)["$numberLong"]) if isinstance(x, Doc) else int(x)
            return Tagged(0x09, struct.pack("<q", ms))
        if k == "$binary":
            b = dict(x.pairs)
            data = base64.b64decode(b["base64"])
            return Tagged(0x05, struct.pack("<i", len(data)) + bytes.fromhex(b["subType"]) + data)
        if k == "$timestamp":
            t = dict(x.pairs)
            return Tagged(0x11, struct.pack("<II", t["i"], t["t"]))
        if k == "$numberDecimal":  # integers only: coefficient, exponent 0
            return Tagged(0x13, struct.pack("<QQ", int(x), 0x3040000000000000))
        if k == "$minKey":
            return Tagged(0xFF, b"")
        if k == "$maxKey":
            return Tagged(0x7F, b"")
        if k == "$undefined":
            return Tagged(0x06, b"")
        if k == "$regularExpression":
            r = dict(x.pairs)
            return Tagged(0x0B, cstring(r["pattern"]) + cstring(r["options"]))
        if k == "$code":
            return Tagged(0x0D, bstring(x))
        if k == "$symbol":
            return Tagged(0x0E, bstring(x))
        if k == "$undecodable":
            # Sound length and terminator; inside, after a sound e-mail field,
            # a string that claims 1000 bytes or a type that does not exist.
            body = b"\x02e\0" + bstring("bad@example.com")
            if x == "type":
                body += b"\x42a\0" + b"\0" * 4
            else:
                body += b"\x02a\0" + struct.pack("<i", 1000) + b"x\0"
            return Raw(struct.pack("<i", len(body) + 5) + body + b"\0")
        if k == "$nested":
            # {"a": {"a": ... {"a": value}}} with "a" depth times, built
            # without recursion so that any depth can be sent.
            n = dict(x.pairs)
            inner = encode_doc([("a", from_ext(n["value"]))])
            wraps = n["depth"] - 1
            heads = (struct.pack("<i", len(inner) + 8 * j) + b"\x03a\0"
                     for j in range(wraps, 0, -1))
            return Raw(b"".join(heads) + inner + b"\0" * wraps)
        raise ValueError("unknown Extended JSON wrapper " + k)
    return Doc([(k, from_ext(x)) for k, x in v.pairs])


# ---------------------------------------------------------------- server state

class State:
    def __init__(self, fixture, user, password, mode):
        self.mode = mode
        self.collections = []  # in listing order
        for c in fixture.get("collections", []):
            c = dict(c)
            c["docs"] = [from_ext(d) for d in c.get("docs", [])]
            self.collections.append(c)
        self.user, self.password = user, password
        self.salt = os.urandom(28)
        self.cursors = {}
        self.next_cursor = 1000
        self.lock = threading.Lock()
        self.releases = threading.Semaphore(0)

    def collection(self, db, name):
        for c in self.collections:
            if c["db"] == db and c["name"] == name:
                return c
        return None


def error(msg, code, name):
    return {"ok": 0.0, "errmsg": msg, "code": Int32(code), "codeName": name}


def hello_reply(conn, cmd):
    r = {
        "helloOk": True, "ismaster": True, "isWritablePrimary": True,
        "maxBsonObjectSize": Int32(16777216), "maxMessageSizeBytes": Int32(48000000),
        "maxWriteBatchSize": Int32(100000),
        "localTime": Tagged(0x09, struct.pack("<q", int(time.time() * 1000))),
        "logicalSessionTimeoutMinutes": Int32(30), "connectionId": Int32(conn.conn_id),
        "minWireVersion": Int32(0), "maxWireVersion": Int32(17), "readOnly": False,
    }
    st = conn.state
    if "saslSupportedMechs" in cmd and st.user is not None:
        if cmd["saslSupportedMechs"] == "admin." + st.user:
            r["saslSupportedMechs"] = ["SCRAM-SHA-256"]
    r["ok"] = 1.0
    return r


def scram_keys(password, salt):
    salted = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, SCRAM_ITERATIONS)
    client_key = hmac.new(salted, b"Client Key", hashlib.sha256).digest()
    server_key = hmac.new(salted, b"Server Key", hashlib.sha256).digest()
    return hashlib.sha256(client_key).digest(), server_key


def sasl_fields(payload):
    out = {}
    for part in payload.split(","):
        if len(part) >= 2 and part[1] == "=":
            out[part[0]] = part[2:]
    return out


AUTH_FAILED = ("Authentication failed.", 18, "AuthenticationFailed")


def sasl_start(conn, cmd, db):
    st = conn.state
    if st.user is None or db != "admin" or cmd.get("mechanism") != "SCRAM-SHA-256":
        return error(*AUTH_FAILED)
    payload = cmd["payload"].decode()
    if not payload.startswith("n,,"):
        return error(*AUTH_FAILED)
    first_bare = payload[3:]
    f = sasl_fields(first_bare)
    user = f.get("n", "").replace("=2C", ",").replace("=3D", "=")
    nonce = f["r"] + base64.b64encode(os.urandom(24)).decode()
    server_first = "r=%s,s=%s,i=%d" % (nonce, base64.b64encode(st.salt).decode(), SCRAM_ITERATIONS)
    conn.sasl = {"user": user, "first_bare": first_bare, "server_first": server_first,
                 "nonce": nonce,
                 "skip_empty": bool(cmd.get("options", {}).get("skipEmptyExchange"))}
    return {"conversationId": Int32(1), "done": False, "payload": server_first.encode(),
            "ok": 1.0}


def sasl_continue(conn, cmd):
    st, s = conn.state, conn.sasl
    if s is None:
        return error("No SASL session state found", 17, "ProtocolError")
    if s.get("verified"):  # the empty exchange of clients that do not skip it
        conn.sasl, conn.authenticated = None, True
        return {"conversationId": Int32(1), "done": True, "payload": b"", "ok": 1.0}
    payload = cmd["payload"].decode()
    without_proof, _, proof = payload.rpartition(",p=")
    f = sasl_fields(without_proof)
    stored_key, server_key = scram_keys(st.password, st.salt)
    auth_message = ",".join([s["first_bare"], s["server_first"], without_proof]).encode()
    signature = hmac.new(stored_key, auth_message, hashlib.sha256).digest()
    try:
        client_proof = base64.b64decode(proof)
    except ValueError:
        client_proof = b""
    client_key = bytes(a ^ b for a, b in zip(client_proof, signature))
    if (s["user"] != st.user or f.get("r") != s["nonce"] or len(client_proof) != 32
            or hashlib.sha256(client_key).digest() != stored_key):
        conn.sasl = None
        return error(*AUTH_FAILED)
    verifier = base64.b64encode(hmac.new(server_key, auth_message, hashlib.sha256).digest())
    done = s["skip_empty"]
    if done:
        conn.sasl, conn.authenticated = None, True
    else:
        s["verified"] = True
    return {"conversationId": Int32(1), "done": done, "payload": b"v=" + verifier, "ok": 1.0}


def batch_of(c, docs, size):
    n = len(docs)
    for cap in (size, c.get("batch")):
        if cap:
            n = min(n, cap)
    return docs[:n], docs[n:]


def cursor_reply(st, c, ns, batch, rest, key):
    cid = 0
    if rest:
        with st.lock:
            cid = st.next_cursor
            st.next_cursor += 1
            st.cursors[cid] = (c, ns, rest)
    return {"cursor": {key: batch, "id": Int64(cid), "ns": ns}, "ok": 1.0}


def find(conn, cmd, db):
    st, name = conn.state, cmd["find"]
    ns = db + "." + name
    say("cmd find %s filter=%s limit=%s" % (ns, json.dumps(cmd.get("filter")),
                                             cmd.get("limit")))
    c = st.collection(db, name) or {"docs": []}
    if c.get("findError"):
        return error(c["findError"], 13, "Unauthorized")
    docs = list(c["docs"])
    limit = int(cmd.get("limit", 0))
    if limit:
        docs = docs[:abs(limit)]
    batch, rest = batch_of(c, docs, int(cmd.get("batchSize", 101)))
    if limit < 0 or cmd.get("singleBatch"):
        rest = []
    return cursor_reply(st, c, ns, batch, rest, "firstBatch")


def get_more(conn, cmd, db):
    st, cid = conn.state, int(cmd["getMore"])
    with st.lock:
        entry = st.cursors.pop(cid, None)
    ns = db + "." + cmd.get("collection", "")
    say("cmd getMore %s" % ns)
    if entry is None:
        return error("cursor id %d not found" % cid, 43, "CursorNotFound")
    c, ns, rest = entry
    if c.get("holdGetMore") and not c.get("held"):
        c["held"] = True
        say("hold getMore " + ns)
        st.releases.acquire()
    if c.get("getMoreError"):
        return error(c["getMoreError"], 96, "OperationFailed")
    batch, rest = batch_of(c, rest, int(cmd.get("batchSize", 0)))
    return cursor_reply(st, c, ns, batch, rest, "nextBatch")


def kill_cursors(conn, cmd, db):
    st, ids = conn.state, [int(i) for i in cmd.get("cursors", [])]
    say("cmd killCursors %s.%s" % (db, cmd["killCursors"]))
    with st.lock:
        killed = [i for i in ids if st.cursors.pop(i, None) is not None]
    return {"cursorsKilled": [Int64(i) for i in killed],
            "cursorsNotFound": [Int64(i) for i in ids if i not in killed],
            "cursorsAlive": [], "cursorsUnknown": [], "ok": 1.0}


def list_collections(conn, cmd, db):
    st = conn.state
    say("cmd listCollections %s filter=%s" % (db, json.dumps(cmd.get("filter"))))
    if db == "":
        return error("Invalid database name: ''", 73, "InvalidNamespace")
    batch = [{"name": c["name"], "type": "collection", "options": {},
              "info": {"readOnly": False}} for c in st.collections if c["db"] == db]
    return {"cursor": {"id": Int64(0), "ns": db + ".$cmd.listCollections",
                       "firstBatch": batch}, "ok": 1.0}


OPEN_COMMANDS = {"hello", "ismaster", "saslstart", "saslcontinue", "ping", "endsessions"}


def run_command(conn, cmd, db):
    name = next(iter(cmd))
    low = name.lower()
    st = conn.state
    if low in ("hello", "ismaster"):
        return hello_reply(conn, cmd)
    if st.mode == "hello-only":
        return None
    if low not in ("find", "getmore", "killcursors", "listcollections"):
        say("cmd %s %s" % (name, db))
    if st.user is not None and not conn.authenticated and low not in OPEN_COMMANDS:
        return error("command %s requires authentication" % name, 13, "Unauthorized")
    if low == "ping" or low == "endsessions":
        return {"ok": 1.0}
    if low == "saslstart":
        return sasl_start(conn, cmd, db)
    if low == "saslcontinue":
        return sasl_continue(conn, cmd)
    if low == "listcollections":
        return list_collections(conn, cmd, db)
    if low == "find":
        return find(conn, cmd, db)
    if low == "getmore":
        return get_more(conn, cmd, db)
    if low == "killcursors":
        return kill_cursors(conn, cmd, db)
    return error("no such command: '%s'" % name, 59, "CommandNotFound")


# ---------------------------------------------------------------- wire protocol

class Handler(socketserver.BaseRequestHandler):
    conn_ids = iter(range(1, 1 << 30))

    def setup(self):
        self.conn_id = next(Handler.conn_ids)
        self.authenticated = False
        self.sasl = None
        say("open %d" % self.conn_id)

    def finish(self):
        say("close %d" % self.conn_id)

    def recv_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.request.recv(n - len(buf))
            if not chunk:
                raise EOFError
            buf += chunk
        return buf

    def handle(self):
        self.state = self.server.state
        try:
            while True:
                header = self.recv_exact(16)
                length, request_id, _, opcode = struct.unpack("<iiii", header)
                body = self.recv_exact(length - 16)
                if self.state.mode == "silent":
                    continue
                if opcode == OP_QUERY:
                    self.on_query(request_id, body)
                elif opcode == OP_MSG:
                    self.on_msg(request_id, body)
                else:
                    return
        except (EOFError, ConnectionError):
            return

    def send(self, response_to, opcode, payload):
        header = struct.pack("<iiii", 16 + len(payload), 0, response_to, opcode)
        self.request.sendall(header + payload)

    def on_query(self, request_id, body):
        ns_end = body.index(b"\0", 4)
        ns = body[4:ns_end].decode()
        cmd = decode_doc(body, ns_end + 9)
        if "$query" in cmd:
            cmd = cmd["$query"]
        reply = run_command(self, cmd, ns.split(".")[0])
        if reply is None:
            return
        doc = encode_doc(list(reply.items()))
        self.send(request_id, OP_REPLY, struct.pack("<iqii", 8, 0, 0, 1) + doc)

    def on_msg(self, request_id, body):
        (flags,) = struct.unpack_from("<I", body, 0)
        end = len(body) - (4 if flags & 1 else 0)
        pos, cmd = 4, None
        while pos < end:
            kind = body[pos]
            pos += 1
            (size,) = struct.unpack_from("<i", body, pos)
            if kind == 0:
                cmd = decode_doc(body, pos)
            pos += size
        reply = run_command(self, cmd, cmd.get("$db", ""))
        if reply is None or flags & 2:  # moreToCome: no reply expected
            return
        doc = encode_doc(list(reply.items()))
        self.send(request_id, OP_MSG, struct.pack("<I", 0) + b"\0" + doc)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def watch_stdin(state):
    for line in sys.stdin:
        if line.strip() == "release":
            state.releases.release()
        elif line.strip() == "sync":
            say("sync")
    os._exit(0)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--user")
    p.add_argument("--password", default="")
    p.add_argument("--mode", default="normal", choices=["normal", "silent", "hello-only"])
    a = p.parse_args()
    fixture = from_ext(json.loads(sys.stdin.readline() or "{}", object_pairs_hook=Doc))
    fixture = {k: _plain(v) for k, v in fixture.pairs}
    state = State(fixture, a.user, a.password, a.mode)
    server = Server(("127.0.0.1", 0), Handler)
    server.state = state
    say("port %d" % server.server_address[1])
    threading.Thread(target=watch_stdin, args=(state,), daemon=True).start()
    server.serve_forever()


def _plain(v):
    """Fixture settings back to plain Python, keeping the documents as BSON values."""
    if isinstance(v, list):
        return [_plain(x) for x in v]
    if isinstance(v, Doc):
        return {k: (x if k == "docs" else _plain(x)) for k, x in v.pairs}
    return v


if __name__ == "__main__":
    main()
