#!/bin/sh
# Auggie runs hook scripts ending in .sh; the event arrives on standard input.
exec ~/.dravix/env/bin/dravix-report-skill-usage
