[General]
FileType=actuator pattern set
PatternCount=1
VoltageCount=2
[Pattern000]
PatternName=Lower
Voltage000=70
Voltage001=71
[User]
V0=7
V1=8
