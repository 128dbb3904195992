; kept
[General]
FileType=Actuator Pattern Set
PatternSetName=Merge
PatternCount=2
VoltageCount=3
[pattern000]
Voltage001=5
; note

[Other]
x=1
[Pattern001]
PatternName="q"
Voltage002=-7
[PATTERN000]
Voltage002=9
