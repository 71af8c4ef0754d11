#!/usr/bin/env python3
"""Writes the manual page velmora(1) from the command's own help texts.

    velmora-man.py VELMORA_BINARY VERSION OUTPUT

The overview (`velmora --help`) gives the synopsis, the description, the
command list, the common options and the exit status; each command's
`velmora COMMAND --help` becomes a subsection. A page made this way cannot
drift from the command it describes.
"""

import subprocess
import sys


def help_text(binary, *args):
    result = subprocess.run([binary, *args, "--help"], capture_output=True, text=True, check=True)
    return result.stdout.rstrip("\n")


def escape(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def block(lines):
    return [".RS 2", ".nf", *(escape(line) for line in lines), ".fi", ".RE"]


def sections(text):
    """The overview's paragraphs: a heading line ending in ':' and what follows."""
    parts, current = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" ") and line.endswith(":"):
            current = parts.setdefault(line[:-1], [])
        elif current is not None:
            if line:
                current.append(line)
            else:
                current = None
        else:
            parts.setdefault("", []).append(line)
    return parts


def main(binary, version, output):
    overview = help_text(binary)
    parts = sections(overview)
    prose = [line for line in parts[""] if line and not line.startswith(("Usage:", "       "))]
    description = " ".join(prose[:-2] if len(prose) > 2 else prose)
    commands = [line.split(None, 1) for line in parts["Commands"]]
    out = [
        f'.TH VELMORA 1 "" "velmora {version}" "User Commands"',
        ".nh",
        ".SH NAME",
        "velmora \\- check certificate requests and administer smart\\-card PUKs with libvelmora",
        ".SH SYNOPSIS",
        ".B velmora",
        "[\\fB\\-\\-json\\fR] [\\fB\\-\\-registry\\fR \\fIFILE\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]",
        ".br",
        ".B velmora",
        "\\fICOMMAND\\fR \\fB\\-\\-help\\fR",
        ".SH DESCRIPTION",
        escape(description),
        ".PP",
        escape(" ".join(prose[-2:])) if len(prose) > 2 else "",
        ".SH COMMANDS",
    ]
    for name, summary in commands:
        out += [".TP", f"\\fB{escape(name)}\\fR", escape(summary)]
    out += [".SH OPTIONS", *block(parts["Options for every command"])]
    out += [".SH EXIT STATUS", *block(parts["Exit status"])]
    out += [".SH COMMAND DETAILS",
            "Each command's own help, as \\fBvelmora\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR prints it."]
    for name, _ in commands:
        out += [f".SS {escape(name)}", *block(help_text(binary, name).splitlines())]
    out += [
        ".SH ENVIRONMENT",
        ".TP",
        ".B VELMORA_REGISTRY",
        "The registry file of the library (as \\fB\\-\\-registry\\fR sets it).",
        ".TP",
        ".B XDG_DATA_HOME",
        "Without \\fBVELMORA_REGISTRY\\fR the registry is \\fI$XDG_DATA_HOME/velmora/registry\\fR when "
        "this is an absolute path.",
        ".SH FILES",
        ".TP",
        ".I ~/.local/share/velmora/registry",
        "The registry when neither variable above is set.",
        ".SH SECURITY",
        "PINs, PUKs and passwords are never taken from the command line (except by \\fBcall\\fR): "
        "they are asked for on the terminal without echo, or read from a file descriptor given "
        "with the matching \\fB\\-\\-...\\-fd\\fR option.",
        ".SH SEE ALSO",
        ".BR velmora\\-personalise (1)",
    ]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(line for line in out) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
