#!/usr/bin/env python3
"""Writes the loopback directory's people as LDIF: the bind user, then COUNT people made from
fixed name lists (the same for every run), then the few odd entries the tests name.

Usage: ldap_people.py BASE_DN BIND_PASSWORD_HASH [--count N] > people.ldif
"""
import argparse
import sys

FIRST = ["Anna", "Bruno", "Carla", "David", "Elena", "Felix", "Greta", "Hugo", "Ida", "Jonas",
         "Karin", "Lukas", "Mara", "Noah", "Olga", "Paul", "Quinn", "Rosa", "Sven", "Tina",
         "Ulla", "Viktor", "Wanda", "Xaver", "Yara", "Zoe", "Zora", "Joanna", "John", "Jolene"]
LAST = ["Meyer", "Schmidt", "Fischer", "Weber", "Wagner", "Becker", "Hoffmann", "Koch",
        "Richter", "Klein", "Wolf", "Neumann", "Zoller", "Braun", "Jordan", "Krause",
        "Lange", "Hartmann", "Werner", "Zander", "Jost", "Frank", "Berger", "Vogel",
        "Stein", "Roth", "Beck", "Lorenz", "Baumann", "Kuhn", "Graf", "Pohl", "Sauer"]

# The entries the tests look for by name; a uid of their own each.
ODD = [
    # two mails: only the first is offered
    {"uid": "twomails", "givenName": "Quirin", "sn": "Doppel",
     "mail": ["quirin.first@dir.example", "quirin.second@dir.example"]},
    # no mail: never offered
    {"uid": "nomail", "givenName": "Quirin", "sn": "Ohnepost", "mail": []},
    # only a last name: the name begins with a blank
    {"uid": "lastonly", "sn": "Nurnachname", "mail": ["nurnachname@dir.example"]},
    # the characters a filter gives meaning to, in a name and a mail
    {"uid": "special1", "givenName": "a*b(c)\\d", "sn": "Sonder", "mail": ["sonder1@dir.example"]},
    {"uid": "special2", "givenName": "ab", "sn": "Sonder", "mail": ["sonder2@dir.example"]},
    # the same mail as another entry, in other letter case
    {"uid": "dupe1", "givenName": "Xenia", "sn": "Zwilling", "mail": ["xenia.zwilling@dir.example"]},
    {"uid": "dupe2", "givenName": "Xena", "sn": "Zwillinger", "mail": ["Xenia.Zwilling@DIR.example"]},
]


def entry(base, uid, given, sn, mails):
    lines = [f"dn: uid={uid},ou=people,{base}", "objectClass: inetOrgPerson", f"uid: {uid}"]
    cn = " ".join(p for p in (given, sn) if p) or uid
    lines.append(f"cn: {cn}")
    lines.append(f"sn: {sn or uid}")
    if given:
        lines.append(f"givenName: {given}")
    lines += [f"mail: {m}" for m in mails]
    return "\n".join(lines) + "\n\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("base")
    parser.add_argument("bind_password_hash")
    parser.add_argument("--count", type=int, default=1000)
    # A second reader whose password begins and ends with blanks (" spaced secret "): a client
    # that trims passwords cannot bind as it.
    parser.add_argument("--spaced-hash")
    args = parser.parse_args()
    base = args.base
    dc = base.split(",")[0].split("=", 1)[1]
    out = sys.stdout
    out.write(f"dn: {base}\nobjectClass: dcObject\nobjectClass: organization\ndc: {dc}\no: Skylark tests\n\n")
    out.write(f"dn: ou=people,{base}\nobjectClass: organizationalUnit\nou: people\n\n")
    out.write(f"dn: cn=reader,{base}\nobjectClass: simpleSecurityObject\nobjectClass: organizationalRole\n"
              f"cn: reader\nuserPassword: {args.bind_password_hash}\n\n")
    if args.spaced_hash:
        out.write(f"dn: cn=spaced,{base}\nobjectClass: simpleSecurityObject\nobjectClass: organizationalRole\n"
                  f"cn: spaced\nuserPassword: {args.spaced_hash}\n\n")
    for i in range(args.count):
        given = FIRST[i % len(FIRST)]
        sn = LAST[(i // len(FIRST)) % len(LAST)]
        mail = f"{given.lower()}.{sn.lower()}{i}@dir.example"
        out.write(entry(base, f"p{i:05d}", given, sn, [mail]))
    for e in ODD:
        out.write(entry(base, e["uid"], e.get("givenName", ""), e.get("sn", ""), e["mail"]))


if __name__ == "__main__":
    main()
