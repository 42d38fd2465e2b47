#!/usr/bin/python3
"""A hostile SSH server for the session tests, on 127.0.0.1, one connection.

usage: hostile_server.py MODE FOLDER [COUNT]

It writes FOLDER/host_key.pub (its key, OpenSSH text) and then FOLDER/port, and at its end
prints what it saw on standard output as "name value" lines.

Modes:
  storm      after the command starts, opens COUNT channels towards the client ("x11",
             "forwarded-tcpip", "auth-agent@openssh.com", "session", about 2 KB each), then
             writes "storm over", waits for the answers and prints "refused N" and
             "prohibited N" (refusals with reason 1, administratively prohibited)
  overrun    after the command starts, writes channel data without regard to the window the
             client granted, until the connection breaks or COUNT MiB went; prints "sent N"
  overrun-stderr   the same on the extended-data (stderr) stream
  polite     writes COUNT MiB within the window, then ends the command with status 0
  polite-stderr    the same on the extended-data (stderr) stream
  ignore     takes the connection but never answers the password; sends SSH_MSG_IGNORE every
             100 ms until the client goes away
"""

import os
import socket
import sys
import threading
import time

import paramiko
from paramiko.common import (
    cMSG_CHANNEL_DATA,
    cMSG_CHANNEL_EXTENDED_DATA,
    cMSG_CHANNEL_OPEN,
    MSG_CHANNEL_OPEN_FAILURE,
)
from paramiko.message import Message

MODE = sys.argv[1]
FOLDER = sys.argv[2]
COUNT = int(sys.argv[3]) if len(sys.argv) > 3 else 0


class Server(paramiko.ServerInterface):
    def __init__(self):
        self.started = threading.Event()
        self.never = threading.Event()

    def check_auth_password(self, username, password):
        if MODE == "ignore":
            self.never.wait()
        return paramiko.AUTH_SUCCESSFUL

    def get_allowed_auths(self, username):
        return "password"

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_pty_request(self, *args):
        return True

    def check_channel_exec_request(self, channel, command):
        self.started.set()
        return True

    def check_channel_shell_request(self, channel):
        self.started.set()
        return True


refusals = {"refused": 0, "prohibited": 0}
refusals_lock = threading.Lock()


def on_open_failure(transport, m):
    m.get_int()
    reason = m.get_int()
    with refusals_lock:
        refusals["refused"] += 1
        if reason == 1:
            refusals["prohibited"] += 1


def channel_open(transport, number):
    kinds = ["x11", "forwarded-tcpip", "auth-agent@openssh.com", "session"]
    kind = kinds[number % len(kinds)]
    m = Message()
    m.add_byte(cMSG_CHANNEL_OPEN)
    m.add_string(kind)
    m.add_int(1000 + number)
    m.add_int(2097152)
    m.add_int(32768)
    if kind == "x11":
        m.add_string("127.0.0.1" + " " * 2000)
        m.add_int(6010)
    elif kind == "forwarded-tcpip":
        m.add_string("127.0.0.1" + " " * 1000)
        m.add_int(80)
        m.add_string("127.0.0.1" + " " * 1000)
        m.add_int(4000)
    else:
        m.add_string("x" * 2000)
    transport._send_user_message(m)


def storm(transport, channel):
    for number in range(COUNT):
        channel_open(transport, number)
    channel.sendall(b"storm over\r\n")
    until = time.time() + 60
    while time.time() < until:
        with refusals_lock:
            if refusals["refused"] >= COUNT:
                break
        time.sleep(0.01)
    with refusals_lock:
        print("refused", refusals["refused"])
        print("prohibited", refusals["prohibited"])
    channel.send_exit_status(0)
    channel.close()


def overrun(transport, channel, stream):
    piece = b"z" * 32768
    sent = 0
    try:
        while sent < COUNT * 1024 * 1024 and transport.is_active():
            m = Message()
            if stream == 0:
                m.add_byte(cMSG_CHANNEL_DATA)
                m.add_int(channel.remote_chanid)
            else:
                m.add_byte(cMSG_CHANNEL_EXTENDED_DATA)
                m.add_int(channel.remote_chanid)
                m.add_int(1)
            m.add_string(piece)
            transport._send_user_message(m)
            sent += len(piece)
    except Exception:
        pass
    print("sent", sent)


def polite(channel, stream):
    piece = b"z" * 32768
    send = channel.sendall if stream == 0 else channel.sendall_stderr
    for _ in range(COUNT * 32):
        send(piece)
    print("sent", COUNT * 1024 * 1024)
    channel.send_exit_status(0)
    channel.close()


def ignore(transport):
    while transport.is_active():
        try:
            transport.send_ignore(16)
        except Exception:
            break
        time.sleep(0.1)
    print("ended", 1)


def main():
    key = paramiko.ECDSAKey.generate()
    with open(os.path.join(FOLDER, "host_key.pub"), "w") as out:
        out.write(key.get_name() + " " + key.get_base64() + "\n")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(os.path.join(FOLDER, "port.new"), "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(os.path.join(FOLDER, "port.new"), os.path.join(FOLDER, "port"))
    listener.settimeout(60)
    connection, _ = listener.accept()
    listener.close()
    transport = paramiko.Transport(connection)
    transport.add_server_key(key)
    transport._handler_table = dict(transport._handler_table)
    transport._handler_table[MSG_CHANNEL_OPEN_FAILURE] = on_open_failure
    server = Server()
    transport.start_server(server=server)
    if MODE == "ignore":
        ignore(transport)
        sys.stdout.flush()
        os._exit(0)
    channel = transport.accept(30)
    if channel is None or not server.started.wait(30):
        print("failed no session")
        return
    if MODE == "storm":
        storm(transport, channel)
    elif MODE == "overrun":
        overrun(transport, channel, 0)
    elif MODE == "overrun-stderr":
        overrun(transport, channel, 1)
    elif MODE == "polite":
        polite(channel, 0)
    elif MODE == "polite-stderr":
        polite(channel, 1)
    sys.stdout.flush()
    time.sleep(0.2)
    transport.close()


main()
