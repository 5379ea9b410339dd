#!/usr/bin/env python3
"""Writes the example node's netmail directory (examples/node/netmail).

The *.msg files are committed; run this only to regenerate them after
changing the messages below. Each message is a 190-byte stored-message
header followed by its text: lines end with CR, kludge lines begin with SOH,
and a NUL ends the text.
"""
import os
import struct
import sys

NODE = (2, 999, 100)  # zone, net, node of the example node


def header(frm, to, subj, date, orig, dest, attr):
    def field(text, size):
        data = text.encode("latin-1")[: size - 1]
        return data + b"\0" * (size - len(data))

    return (
        field(frm, 36)
        + field(to, 36)
        + field(subj, 72)
        + field(date, 20)
        + struct.pack(
            "<HHHHHHIIHHH",
            0,          # times read
            dest[2],    # dest node
            orig[2],    # orig node
            0,          # cost
            orig[1],    # orig net
            dest[1],    # dest net
            0, 0,       # date written, date arrived
            0,          # reply to
            attr,
            0,          # next reply
        )
    )


def message(frm, to, subj, date, orig, dest, msgid, lines, attr=0x0100):
    kludges = ["\x01INTL %d:%d/%d %d:%d/%d" % (dest[0], dest[1], dest[2], orig[0], orig[1], orig[2])]
    if orig[3]:
        kludges.append("\x01FMPT %d" % orig[3])
    if dest[3]:
        kludges.append("\x01TOPT %d" % dest[3])
    kludges.append("\x01MSGID: %d:%d/%d.%d %s" % (orig + (msgid,)))
    text = "".join(line + "\r" for line in kludges + lines)
    return header(frm, to, subj, date, orig, dest, attr) + text.encode("latin-1") + b"\0"


def point(n):
    return NODE + (n,)


def main(directory):
    node = NODE + (0,)
    msgs = {
        1: message("Anna Point", "Sysop", "Hello", "21 Dec 26  18:02:11",
                   point(1), node, "6a1b2c01",
                   ["Hi,", "", "just saying hello. See you at the meeting.", "", "Anna"]),
        2: message("Boris Lem", "RAVLEN", "BRAVO", "22 Dec 26  09:15:40",
                   point(3), node, "6a1b2c02",
                   ["Please update my line:", "",
                    "Point,3,Lem_Station,Moscow,Boris_Lem,7-095-555-0133,33600,XA,V34,V42B",
                    "", "--- GoldFox 1.0"]),
        3: message("Carla Nuevo", "Ravlen", "ECHO", "22 Dec 26  10:01:05",
                   point(5), node, "6a1b2c03",
                   ["Point,5,Nuevo_BBS,Moscow,Carla_Nuevo,7-095-555-0155,14400,XA,",
                    "V32B,V42B", "", "Thanks!"]),
        4: message("Dmitri Help", "ravlen", "help", "22 Dec 26  11:30:00",
                   point(9), node, "6a1b2c04",
                   ["How do I register my point?"]),
        5: message("Gleb Golf", "RAVLEN", "-GOLF", "22 Dec 26  12:45:10",
                   point(7), node, "6a1b2c05",
                   ["I am closing my point. Bye."]),
        6: message("Eve Stranger", "RAVLEN", "guess", "22 Dec 26  13:00:00",
                   point(1), node, "6a1b2c06",
                   ["Point,1,Eves_Place,Nowhere,Eve,7-095-555-0001,9600,XA"]),
        7: message("Fedor Modem", "RAVLEN", "DELTA", "22 Dec 26  14:20:30",
                   point(2), node, "6a1b2c07",
                   ["Point,2,Modem_Hut,Moscow,Fedor_Modem,7-095-555-0122,9600,XA,HST"]),
        8: message("Sysop", "Anna Point", "Re: Hello", "22 Dec 26  15:00:00",
                   node, point(1), "6a1b2c08",
                   ["Hi Anna, see you there."]),
    }
    os.makedirs(directory, exist_ok=True)
    for number, data in msgs.items():
        with open(os.path.join(directory, "%d.msg" % number), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(os.path.dirname(__file__), "..", "examples", "node", "netmail"))
