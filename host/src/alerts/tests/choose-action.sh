#!/bin/sh
# Stands in for dunst's menu program: keeps the menu dunst offers in $TROVEK_DUNST_MENU and
# picks the entry whose text holds the label written to $TROVEK_DUNST_CHOICE.
cat > "$TROVEK_DUNST_MENU"
grep -F -- "$(cat "$TROVEK_DUNST_CHOICE")" "$TROVEK_DUNST_MENU" | head -n 1
