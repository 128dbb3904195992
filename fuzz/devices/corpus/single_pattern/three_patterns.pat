[General]
FileType=Actuator Pattern Set
PatternSetName=Three
PatternCount=3
VoltageCount=2

[Pattern000]
PatternName=First
Voltage000=10
Voltage001=11

[Pattern001]
PatternName=Second
Voltage000=20
Voltage001=21

[Pattern002]
PatternName=Third
Voltage000=30
Voltage001=31
