#!/usr/bin/env bash
echo "OrvnEditor is not built yet: 'make run' arrives with the launcher."
