; Demo pattern set for the 19-actuator hexagonal mirror (MMDM_19ch_15mm.ini).
[General]
FileType=Actuator Pattern Set
PatternSetName=Demo patterns, 19 ch hexagonal
PatternCount=3
VoltageCount=19

[Pattern000]
PatternName=Flat 50
Voltage000=50
Voltage001=50
Voltage002=50
Voltage003=50
Voltage004=50
Voltage005=50
Voltage006=50
Voltage007=50
Voltage008=50
Voltage009=50
Voltage010=50
Voltage011=50
Voltage012=50
Voltage013=50
Voltage014=50
Voltage015=50
Voltage016=50
Voltage017=50
Voltage018=50

[Pattern001]
PatternName=Ramp
Voltage000=0
Voltage001=13
Voltage002=26
Voltage003=39
Voltage004=52
Voltage005=65
Voltage006=78
Voltage007=91
Voltage008=104
Voltage009=117
Voltage010=130
Voltage011=143
Voltage012=156
Voltage013=169
Voltage014=182
Voltage015=195
Voltage016=208
Voltage017=221
Voltage018=234

[Pattern002]
PatternName=Centre
Voltage000=200
Voltage001=0
Voltage002=0
Voltage003=0
Voltage004=0
Voltage005=0
Voltage006=0
Voltage007=0
Voltage008=0
Voltage009=0
Voltage010=0
Voltage011=0
Voltage012=0
Voltage013=0
Voltage014=0
Voltage015=0
Voltage016=0
Voltage017=0
Voltage018=0
