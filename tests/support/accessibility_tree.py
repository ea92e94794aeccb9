#!/usr/bin/python3
"""Prints, as JSON, what assistive technologies read on the accessibility
bus of the session bus it is given: every application, and below it each
object's role, name, states and children. The pages' documents are read
whole; they are small in tests."""

import json
import sys

import pyatspi

STATES = {pyatspi.STATE_FOCUSABLE: "focusable", pyatspi.STATE_FOCUSED: "focused", pyatspi.STATE_SHOWING: "showing",
          pyatspi.STATE_SELECTED: "selected"}


def read(accessible, depth=0):
    try:
        states = accessible.getState().getStates()
        node = {"role": accessible.getRoleName(), "name": accessible.name,
                "states": sorted(STATES[s] for s in states if s in STATES), "children": []}
    except Exception as error:  # an object that went away meanwhile
        return {"role": "gone", "name": str(error), "states": [], "children": []}
    if depth < 60:
        for index in range(accessible.childCount):
            try:
                child = accessible.getChildAtIndex(index)
            except Exception:
                continue
            if child is not None:
                node["children"].append(read(child, depth + 1))
    return node


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    json.dump([read(app) for app in apps if app is not None], sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
