#!/usr/bin/python3
# Prints, as one JSON array, every accessible object of the application named in the first argument: its role, name,
# states and rectangle on the screen, depth first. Run inside the session whose accessibility bus the application
# uses (tests/support/OutsideSession.cpp starts it).
import json
import sys

import pyatspi


def walk(node, depth, out):
    if node is None:
        return
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        rect = [extents.x, extents.y, extents.width, extents.height]
    except Exception:
        rect = [0, 0, 0, 0]
    try:
        states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
    except Exception:
        states = []
    out.append({"role": node.getRoleName(), "name": node.name or "", "rect": rect, "states": states, "depth": depth})
    for child in node:
        walk(child, depth + 1, out)


found = []
for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == sys.argv[1]:
        walk(application, 0, found)
print(json.dumps(found))
