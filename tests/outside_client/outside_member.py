#!/usr/bin/python3
"""A member of a group on a standard XMPP client, for tests.

Joins one group with slixmpp and takes commands on stdin, one JSON object a
line; reports on stdout, one JSON object a line:

  {"event": "joined"}
  {"event": "message", "nick", "id", "archive_id", "body", "oob": [urls],
   "retracts": [ids], "fallback": bool, "payload": bool}   every groupchat message
  {"event": "error", "id", "condition", "text"}            an error answering our message, presence or IQ
  {"event": "sent", "ref", "id"}                           a command's stanza went out

  {"event": "disconnected"}                                the stream ended

Commands: {"cmd": "send", "ref", "body", "oob"?}, {"cmd": "upload", "ref",
"path", "service"} (an HTTP upload, XEP-0363, then the address as body and
out-of-band URL, as standard clients share files), {"cmd": "retract", "ref",
"target"} (an archive id), {"cmd": "correct", "ref", "id", "body"},
{"cmd": "react", "ref", "id", "reactions": [...]}, {"cmd": "raw", "ref", "xml"}
(a stanza written as it is, for shapes slixmpp would not write), {"cmd": "quit"}.

--declare PREFIX=NAMESPACE (repeatable) declares a namespace prefix on the
client's stream header, which XML parsers apply to every stanza of the stream.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys
import urllib.request
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import StanzaPath

NS_SID = "urn:xmpp:sid:0"
NS_OOB = "jabber:x:oob"
NS_FASTEN = "urn:xmpp:fasten:0"
NS_RETRACT_0 = "urn:xmpp:message-retract:0"
NS_RETRACT_1 = "urn:xmpp:message-retract:1"
NS_FALLBACK = "urn:xmpp:fallback:0"
NS_PAYLOAD = "urn:velmo:im:0"
NS_STANZAS = "urn:ietf:params:xml:ns:xmpp-stanzas"
NS_UPLOAD = "urn:xmpp:http:upload:0"


def report(**event):
    print(json.dumps(event), flush=True)


class OutsideMember(slixmpp.ClientXMPP):
    def __init__(self, args):
        super().__init__(args.jid, args.password)
        for declaration in args.declare:
            prefix, namespace = declaration.split("=", 1)
            self.stream_header = self.stream_header.replace(
                "<stream:stream ", "<stream:stream xmlns:%s='%s' " % (prefix, namespace), 1)
        self.room = args.room
        self.nick = args.nick
        self.ca_certs = args.ca
        for plugin in ("xep_0030", "xep_0045", "xep_0066", "xep_0308", "xep_0359", "xep_0424", "xep_0428",
                       "xep_0444"):
            self.register_plugin(plugin)
        self.add_event_handler("session_start", self.start)
        self.add_event_handler("groupchat_message", self.on_groupchat)
        self.add_event_handler("message_error", self.on_error)
        # Not through slixmpp's presence events, which leave out those from
        # our own room occupant.
        self.register_handler(Callback("presence errors", StanzaPath("presence@type=error"), self.on_error))
        self.register_handler(Callback("iq errors", StanzaPath("iq@type=error"), self.on_error))
        self.add_event_handler("muc::%s::got_online" % self.room, self.on_presence)

    async def start(self, _event):
        self.send_presence()
        self.plugin["xep_0045"].join_muc(self.room, self.nick, maxhistory="0")
        asyncio.ensure_future(self.read_commands())

    def on_presence(self, presence):
        if presence["muc"]["nick"] == self.nick:
            report(event="joined")

    def on_groupchat(self, msg):
        xml = msg.xml
        archive_id = ""
        for sid in xml.findall("{%s}stanza-id" % NS_SID):
            if sid.get("by") == self.room:
                archive_id = sid.get("id")
        retracts = [e.get("id") for e in xml.findall("{%s}apply-to" % NS_FASTEN)
                    if e.find("{%s}retract" % NS_RETRACT_0) is not None]
        retracts += [e.get("id") for e in xml.findall("{%s}retract" % NS_RETRACT_1)]
        report(event="message", nick=msg["mucnick"], id=msg["id"], archive_id=archive_id, body=msg["body"],
               oob=[x.findtext("{%s}url" % NS_OOB) for x in xml.findall("{%s}x" % NS_OOB)],
               retracts=retracts, fallback=xml.find("{%s}fallback" % NS_FALLBACK) is not None,
               payload=xml.find("{%s}payload" % NS_PAYLOAD) is not None)

    def on_error(self, msg):
        condition = ""
        text = ""
        error = msg.xml.find("{jabber:client}error")
        if error is not None:
            for child in error:
                if child.tag == "{%s}text" % NS_STANZAS:
                    text = child.text or ""
                elif child.tag.startswith("{%s}" % NS_STANZAS):
                    condition = child.tag.split("}")[1]
        report(event="error", id=msg["id"], condition=condition, text=text)

    async def read_commands(self):
        loop = asyncio.get_event_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                break
            command = json.loads(line)
            if command["cmd"] == "quit":
                break
            if command["cmd"] == "upload":
                url = await self.upload(command["path"], command["service"])
                command = {"cmd": "send", "ref": command.get("ref", ""), "body": url, "oob": url}
            if command["cmd"] == "raw":
                self.send_raw(command["xml"])
                report(event="sent", ref=command.get("ref", ""), id=command.get("ref", ""))
                continue
            msg = self.command_stanza(command)
            msg.send()
            report(event="sent", ref=command.get("ref", ""), id=msg["id"])
        self.disconnect()

    async def upload(self, path, service):
        """Asks the upload service for a slot and puts the file there (what
        xep_0363 does, without its aiohttp dependency)."""
        iq = self.Iq()
        iq["type"] = "get"
        iq["to"] = service
        request = ET.Element("{%s}request" % NS_UPLOAD, filename=os.path.basename(path),
                             size=str(os.path.getsize(path)), **{"content-type": "image/png"})
        iq.append(request)
        answer = await iq.send()
        slot = answer.xml.find("{%s}slot" % NS_UPLOAD)
        put = slot.find("{%s}put" % NS_UPLOAD).get("url")
        get = slot.find("{%s}get" % NS_UPLOAD).get("url")
        with open(path, "rb") as f:
            data = f.read()
        context = ssl.create_default_context(cafile=self.ca_certs)
        put_request = urllib.request.Request(put, data=data, method="PUT", headers={"Content-Type": "image/png"})
        loop = asyncio.get_event_loop()
        await loop.run_in_executor(None, lambda: urllib.request.urlopen(put_request, context=context).read())
        return get

    def command_stanza(self, command):
        cmd = command["cmd"]
        if cmd == "send":
            msg = self.make_message(mto=self.room, mbody=command["body"], mtype="groupchat")
            if command.get("oob"):
                msg["oob"]["url"] = command["oob"]
        elif cmd == "retract":
            # What xep_0424's send_retraction writes, addressed as a groupchat.
            msg = self.make_message(mto=self.room, mtype="groupchat")
            msg["body"] = "This person attempted to retract a previous message"
            msg.enable("fallback")
            msg["apply_to"]["id"] = command["target"]
            msg["apply_to"].enable("retract")
            msg.enable("store")
        elif cmd == "correct":
            msg = self.make_message(mto=self.room, mbody=command["body"], mtype="groupchat")
            msg["replace"]["id"] = command["id"]
        elif cmd == "react":
            msg = self.make_message(mto=self.room, mtype="groupchat")
            self.plugin["xep_0444"].set_reactions(msg, command["id"], command["reactions"])
            msg.enable("store")
        else:
            raise ValueError("unknown command " + cmd)
        msg["id"] = command.get("ref") or msg["id"]
        return msg


def main():
    parser = argparse.ArgumentParser()
    for name in ("jid", "password", "host", "ca", "room", "nick"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--declare", action="append", default=[])
    args = parser.parse_args()
    member = OutsideMember(args)
    member.connect(address=(args.host, args.port))
    def disconnected(_event):
        report(event="disconnected")
        member.loop.stop()
    member.add_event_handler("disconnected", disconnected)
    member.loop.run_forever()


if __name__ == "__main__":
    main()
